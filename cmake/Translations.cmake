# Translations. Each language in po/LINGUAS has its catalogue po/<language>.po, compiled into
# share/locale/<language>/LC_MESSAGES/pomelyn.mo: in the build tree (bundle/share/locale, beside
# bundle/share/pomelyn, so the app running from the build finds it as an installed one does) and
# in the installed prefix. The launcher and the AppStream data are made from their templates
# (packaging/*.in) with their fields in every language of the same catalogues.
find_program(MSGFMT msgfmt)
if(NOT MSGFMT)
  message(FATAL_ERROR "msgfmt not found: install gettext (scripts/deps.sh)")
endif()
find_program(XGETTEXT xgettext)

set(POMELYN_PO ${CMAKE_SOURCE_DIR}/po)
file(STRINGS ${POMELYN_PO}/LINGUAS POMELYN_LINGUAS REGEX "^[^#]")
set(POMELYN_TRANSLATED)
set(po_files)
foreach(lang IN LISTS POMELYN_LINGUAS)
  set(po ${POMELYN_PO}/${lang}.po)
  set(mo_dir ${POMELYN_BUNDLE}/share/locale/${lang}/LC_MESSAGES)
  add_custom_command(OUTPUT ${mo_dir}/pomelyn.mo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${mo_dir}
    COMMAND ${MSGFMT} --check -o ${mo_dir}/pomelyn.mo ${po}
    DEPENDS ${po} COMMENT "Compiling the ${lang} translation" VERBATIM)
  install(FILES ${mo_dir}/pomelyn.mo DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
  list(APPEND POMELYN_TRANSLATED ${mo_dir}/pomelyn.mo)
  list(APPEND po_files ${po})
endforeach()

set(POMELYN_DESKTOP_FILE ${CMAKE_BINARY_DIR}/packaging/app.pomelyn.Pomelyn.desktop)
set(POMELYN_METAINFO ${CMAKE_BINARY_DIR}/packaging/app.pomelyn.Pomelyn.metainfo.xml)
add_custom_command(OUTPUT ${POMELYN_DESKTOP_FILE}
  COMMAND ${MSGFMT} --desktop --template=${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.desktop.in
          -d ${POMELYN_PO} -o ${POMELYN_DESKTOP_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.desktop.in ${po_files} ${POMELYN_PO}/LINGUAS
  COMMENT "Translating the launcher" VERBATIM)
add_custom_command(OUTPUT ${POMELYN_METAINFO}
  COMMAND ${MSGFMT} --xml --template=${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.metainfo.xml.in
          -d ${POMELYN_PO} -o ${POMELYN_METAINFO}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.metainfo.xml.in ${po_files} ${POMELYN_PO}/LINGUAS
  COMMENT "Translating the AppStream data" VERBATIM)
list(APPEND POMELYN_TRANSLATED ${POMELYN_DESKTOP_FILE} ${POMELYN_METAINFO})
add_custom_target(translations ALL DEPENDS ${POMELYN_TRANSLATED})

# The template a translator starts from or brings a catalogue up to date with:
#   cmake --build build --target pot   →  build/po/pomelyn.pot
if(XGETTEXT)
  file(GLOB_RECURSE pot_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
  add_custom_target(pot
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/po
    COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --keyword=tr --keyword=N_
            --add-comments=TRANSLATORS: --package-name=Pomelyn
            --package-version=${PROJECT_VERSION} -o ${CMAKE_BINARY_DIR}/po/code.pot ${pot_sources}
    COMMAND ${XGETTEXT} --from-code=UTF-8 -o ${CMAKE_BINARY_DIR}/po/packaging.pot
            packaging/app.pomelyn.Pomelyn.desktop.in packaging/app.pomelyn.Pomelyn.metainfo.xml.in
    COMMAND msgcat --use-first -o ${CMAKE_BINARY_DIR}/po/pomelyn.pot ${CMAKE_BINARY_DIR}/po/code.pot
            ${CMAKE_BINARY_DIR}/po/packaging.pot
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM)
endif()
