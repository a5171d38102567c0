# The manual page, the package's documents and the Debian package (`cpack -G DEB` in the build
# folder). Included from install.cmake.

find_program(POMELYN_GZIP gzip REQUIRED)
set(doc_dir ${CMAKE_BINARY_DIR}/packaging)
set(web_dir ${POMELYN_SHARE}/web)

# Compressed the Debian way: best compression, no name or time stamp, so builds are reproducible.
configure_file(${CMAKE_SOURCE_DIR}/packaging/pomelyn.1 ${doc_dir}/pomelyn.1 @ONLY)
add_custom_command(
  OUTPUT ${doc_dir}/pomelyn.1.gz ${doc_dir}/changelog.gz
  COMMAND ${POMELYN_GZIP} -9nf -k ${doc_dir}/pomelyn.1
  COMMAND ${POMELYN_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${doc_dir}/pomelyn.1 ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_command(
  OUTPUT ${doc_dir}/copyright
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/packaging/copyright.in -DWEB=${web_dir}
          -DOUT=${doc_dir}/copyright -P ${CMAKE_SOURCE_DIR}/packaging/copyright.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_SOURCE_DIR}/packaging/copyright.cmake
          ${web_dir}/lib/LICENSE ${web_dir}/fonts/fredoka-LICENSE.txt
          ${web_dir}/fonts/baloo-bhaijaan-2-LICENSE.txt
  COMMENT "Writing the copyright file"
  VERBATIM)
add_custom_target(package_docs ALL
  DEPENDS ${doc_dir}/pomelyn.1.gz ${doc_dir}/changelog.gz ${doc_dir}/copyright)
add_dependencies(package_docs web_assets)

install(FILES ${doc_dir}/pomelyn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_dir}/changelog.gz ${doc_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pomelyn)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pomelyn)
set(CPACK_PACKAGE_VENDOR "Pomelyn Studio")
set(CPACK_PACKAGE_CONTACT "Pomelyn Studio <hello@pomelyn.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://pomelyn.example.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo jigsaw puzzle game")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Pomelyn cuts any photo into classic jigsaw pieces with tabs and blanks, in as
many pieces as you like, and lets you put it together again at your own pace.
Open a photo with Pomelyn, drop it on the window or pick it from your files.
Games are saved as you play. No ads, no tracking: it works offline.]])
# Not "games": Debian keeps that section for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the libraries the binary links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Staged with DESTDIR, so the install step leaves the desktop caches to dpkg's triggers.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
