# Installation layout and the Debian package.
#
#   <prefix>/bin/tarvel                  the program
#   <prefix>/bin/tarvel-data             the data tool
#   <prefix>/bin/tarvel-open             launcher: starts the program in a registry folder
#   <prefix>/share/tarvel/pictures/      the window pictures, found from the program's own
#                                        location (bin/../share/tarvel/pictures)
#   <prefix>/share/applications/tarvel.desktop
#   <prefix>/share/icons/hicolor/{256x256,scalable}/apps/tarvel.{png,svg}
#
# The program maps the fonts it names ("Times New Roman Cyr", "Arial Cyr") to Liberation Serif
# and Liberation Sans itself, through Qt's font substitutions, so no fontconfig file is
# installed; the package depends on fonts-liberation2 to have those fonts.
include(GNUInstallDirs)

install(TARGETS tarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarvel-data)
    install(TARGETS tarvel-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/tarvel-open DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/pictures/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvel/pictures
        FILES_MATCHING PATTERN "*.jpg")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tarvel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tarvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# cpack -G DEB (from the build folder) makes tarvel_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME "tarvel")
set(CPACK_PACKAGE_VENDOR "ТАРВЕЛЬ")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ТАРВЕЛЬ, registry of hunting dogs for a breed club")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop registry of hunting dogs with a Russian user interface: pick a breed, browse
its dogs by name or by owner, find a dog by typing, and open its offspring, show
results, field-trial results or a four-generation pedigree printed on one landscape
page. The registry is a folder of seven data files; tarvel-open starts the program
in such a folder and tarvel-data makes, imports, exports and checks registries.")
set(CPACK_PACKAGE_CONTACT "ТАРВЕЛЬ maintainers <maintainers@tarvel.invalid>")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The fonts and Qt's Russian translations are never linked, so no library scan finds them;
# they are named here.
set(TARVEL_DEB_UNLINKED "fonts-liberation2, qt6-translations-l10n")
find_program(TARVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARVEL_DPKG_SHLIBDEPS)
    # The libraries (Qt 6, SQLite, libjpeg, the C++ runtime) come from scanning the programs.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TARVEL_DEB_UNLINKED}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6printsupport6, libsqlite3-0, libjpeg62-turbo, ${TARVEL_DEB_UNLINKED}")
endif()
# The launcher asks xdg-user-dir for the documents folder and falls back to ~/Documents.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs")
include(CPack)
