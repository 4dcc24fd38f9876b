# Installation into a prefix, and the Debian package built from it by CPack.
#   bin/orvane                                   the program
#   share/orvane/resources/                      device descriptions, pages, images, string tables
#   share/applications/orvane.desktop            the menu entry
#   share/icons/hicolor/256x256/apps/orvane.png  its icon
#   share/orvane/autostart/orvane.desktop        the start-at-login entry, for copying by hand
#   share/orvane/udev/70-orvane-receiver.rules   the receiver's udev rule, to be completed with
#                                                the vendor identifiers of orvane.json (README)
include(GNUInstallDirs)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvane_desktop_module LIBRARY DESTINATION lib/orvane)  # where the program looks for it
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/resources
        PATTERN "udev" EXCLUDE PATTERN "desktop" EXCLUDE PATTERN "icons" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/orvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/orvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/orvane-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/autostart RENAME orvane.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/70-orvane-receiver.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/udev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion of the voice mouse")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies from the linked shared objects (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
