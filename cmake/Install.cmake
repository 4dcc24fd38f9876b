# Installation into a prefix, and the Debian package built from it by CPack.
#   bin/orvane                                          the program
#   lib/orvane/modules/orvane-desktop.so                its desktop backend, loaded when a display is present
#   lib/orvane/web-extension/orvane-web-extension.so    the pages' side of the script bridge (WebKit's web processes)
#   share/orvane/resources/                             device descriptions, pages, images, string tables
#   share/applications/org.orvane.Orvane.desktop        the menu entry
#   share/metainfo/org.orvane.Orvane.metainfo.xml       its AppStream description
#   share/icons/hicolor/256x256/apps/orvane.png         its icon
#   share/man/man1/orvane.1.gz                          the manual page
#   share/doc/orvane/copyright, changelog.gz            the licence and the changes
#   share/lintian/overrides/orvane                      lintian tags kept on purpose, with reasons (when any)
#   share/orvane/autostart/orvane.desktop               the start-at-login entry, for copying by hand
#   share/orvane/udev/70-orvane-receiver.rules          the receiver's udev rule, to be completed with
#                                                       the vendor identifiers of orvane.json (README)
include(GNUInstallDirs)

set(ORVANE_APP_ID org.orvane.Orvane)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvane_desktop_module LIBRARY DESTINATION lib/orvane/modules)  # where the program looks for it
install(TARGETS orvane_web_extension LIBRARY DESTINATION lib/orvane/web-extension)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/resources
        PATTERN "udev" EXCLUDE PATTERN "desktop" EXCLUDE PATTERN "icons" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${ORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${ORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/orvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/orvane-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/autostart RENAME orvane.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/70-orvane-receiver.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/udev)

# The manual page and the changelog go compressed, as Debian's policy asks (gzip -n:
# no name or time stamp, so the package is reproducible).
find_program(GZIP gzip REQUIRED)
set(compressed ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${compressed}/orvane.1.gz ${compressed}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
  COMMAND ${GZIP} -9nc ${packaging}/orvane.1 > ${compressed}/orvane.1.gz
  COMMAND ${GZIP} -9nc ${packaging}/changelog > ${compressed}/changelog.gz
  DEPENDS ${packaging}/orvane.1 ${packaging}/changelog VERBATIM)
add_custom_target(orvane_docs ALL DEPENDS ${compressed}/orvane.1.gz ${compressed}/changelog.gz)
add_dependencies(orvane orvane_docs)
install(FILES ${compressed}/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${compressed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Only when it names a tag (lines other than comments): lintian finds none to keep today.
file(STRINGS ${packaging}/lintian-overrides overridden REGEX "^[^#]")
if(overridden)
  install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvane)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the voice mouse")
# The extended description (CPack puts the summary before it and indents it; blank
# lines become " .", lines that start with spaces are shown as they stand).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane is the desktop companion of a voice mouse that reaches the computer
through its USB receiver or over Bluetooth LE (BlueZ). Its keys start:

 - voice typing: the speech goes to an online speech service, the text is
   shown in a floating panel and pasted into the front application;
 - voice commands that open pages, files and programs;
 - translation of the selected text and of a screen region (OCR);
 - the device settings and firmware updates through local web pages.

It runs on X11 desktops (and as an XWayland client) with a status item on the
tray, records through PulseAudio or PipeWire and speaks results with
espeak-ng. The speech, translation and OCR services are configured in its
settings file.")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvane.org/)
# Symbols and debug sections are dropped from the packaged program.
set(CPACK_STRIP_FILES ON)
# Depends: the shared libraries the program links (dpkg-shlibdeps), and those it loads
# on first use by soname (audio_libraries.cpp), which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libespeak-ng1, libpocketsphinx3, libsphinxbase3")
# What it runs or talks to, and the programs of the default key functions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, bluez, pulseaudio | pipewire-pulse, espeak-ng-data, pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-calculator, gnome-terminal | x-terminal-emulator")
# Owned by root, as every file of a package should be.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
