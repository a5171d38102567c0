# Desktop integration: the launcher (with "Open With" for images), the icon and the AppStream data.
install(FILES ${POMELYN_DESKTOP_FILE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${POMELYN_METAINFO}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Refresh the desktop's caches so "Open With" and the icon show at once. Package builds (DESTDIR)
# leave that to the package manager's triggers.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
    if(UPDATE_DESKTOP_DATABASE)
      execute_process(COMMAND ${UPDATE_DESKTOP_DATABASE} -q
                      "${CMAKE_INSTALL_PREFIX}/share/applications")
    endif()
    find_program(GTK_UPDATE_ICON_CACHE gtk4-update-icon-cache)
    if(GTK_UPDATE_ICON_CACHE AND EXISTS "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/index.theme")
      execute_process(COMMAND ${GTK_UPDATE_ICON_CACHE} -q -t -f
                      "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
    endif()
  endif()
]])

# The build tree carries the icon where an installed prefix has it, so the running app finds it
# from share/pomelyn/../icons in both.
configure_file(${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.svg
               ${POMELYN_BUNDLE}/share/icons/hicolor/scalable/apps/app.pomelyn.Pomelyn.svg COPYONLY)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
