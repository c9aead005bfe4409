# What `cmake --install` puts in place: the program, its desktop entry, its icon and its
# AppStream metadata. Installed without config.ini beside it, the program keeps its files in
# the user's folders (see docs/operating.md, Where a copy keeps its files).
include(GNUInstallDirs)

install(TARGETS pingarnya RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry names the program by its full installed path. The prefix is only known when
# installing (`cmake --install build --prefix ...` may change it), so the entry is written then.
install(CODE "
  set(PINGARNYA_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pingarnya\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/pingarnya.desktop.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/pingarnya.desktop\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pingarnya.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/pingarnya.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/org.example.pingarnya.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/org.example.pingarnya.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.example.pingarnya.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
