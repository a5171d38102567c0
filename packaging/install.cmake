# Desktop integration: the launcher (with "Open With" for images), the icon and the AppStream data.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/app.pomelyn.Pomelyn.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
