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
# The launcher carries the project's version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvel-open.in ${CMAKE_BINARY_DIR}/bin/tarvel-open @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/tarvel-open DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/pictures/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvel/pictures
        FILES_MATCHING PATTERN "*.jpg")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Manual pages, compressed as Debian keeps them. The data tool's and the launcher's are made
# from their own --help (packaging/man/help2man.sh), so a new subcommand or option is in the
# page as soon as it is in the help text; the program's own is written by hand.
set(TARVEL_MAN_DIR ${CMAKE_BINARY_DIR}/share/man/man1)
set(TARVEL_H2M ${CMAKE_CURRENT_LIST_DIR}/man/help2man.sh)
add_custom_command(OUTPUT ${TARVEL_MAN_DIR}/tarvel.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEL_MAN_DIR}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_LIST_DIR}/man/tarvel.1
            ${TARVEL_MAN_DIR}/tarvel.1.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/man/tarvel.1
    VERBATIM)
set(TARVEL_MAN_PAGES ${TARVEL_MAN_DIR}/tarvel.1.gz)
# tarvel_man_from_help(<command> <program> <summary> [<depends>...])
function(tarvel_man_from_help command program summary)
    set(page ${TARVEL_MAN_DIR}/${command}.1.gz)
    set(extra ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man/${command}.extra)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEL_MAN_DIR}
        COMMAND sh -c "\"$1\" --help | sh \"$2\" \"$3\" 1 \"$4\" \"$5\" | gzip -9n > \"$6\""
                sh ${program} ${TARVEL_H2M} ${command} ${summary} ${extra} ${page}
        DEPENDS ${ARGN} ${TARVEL_H2M} ${extra}
        VERBATIM)
    set(TARVEL_MAN_PAGES ${TARVEL_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()
if(TARGET tarvel-data)
    tarvel_man_from_help(tarvel-data $<TARGET_FILE:tarvel-data>
        "make, fill, export, check and back up registries of ТАРВЕЛЬ" tarvel-data)
endif()
tarvel_man_from_help(tarvel-open ${CMAKE_BINARY_DIR}/bin/tarvel-open
    "start ТАРВЕЛЬ on a registry folder" ${CMAKE_CURRENT_LIST_DIR}/tarvel-open.in)
add_custom_target(tarvel_man ALL DEPENDS ${TARVEL_MAN_PAGES})
install(FILES ${TARVEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's papers: the copyright file and the changelog (compressed, as Debian keeps it)
# in the documentation folder, and the AppStream metadata that software centres list.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/share/doc/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/doc
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
            ${CMAKE_BINARY_DIR}/share/doc/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    VERBATIM)
add_custom_target(tarvel_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/share/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/share/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(TARVEL_APPSTREAM_ID example.tarvel.tarvel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvel.metainfo.xml
               ${CMAKE_BINARY_DIR}/share/metainfo/${TARVEL_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/metainfo/${TARVEL_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Bash completion of the data tool (it reads "tarvel-data --help" for everything it offers).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion/tarvel-data
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tarvel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/tarvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# cpack -G DEB (from the build folder) makes tarvel_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME "tarvel")
set(CPACK_PACKAGE_VENDOR "ТАРВЕЛЬ")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ТАРВЕЛЬ, registry of hunting dogs for a breed club")
# Lines under 80 columns: the control file keeps them as they are written here.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop registry of hunting dogs with a Russian user interface: pick a
breed, browse its dogs by name or by owner, find a dog by typing, and open
its offspring, show results, field-trial results or a four-generation
pedigree printed on one landscape page. The registry is a folder of seven
data files; tarvel-open starts the program in such a folder and tarvel-data
makes, imports, exports, checks and backs up registries.")
set(CPACK_PACKAGE_CONTACT "ТАРВЕЛЬ developers <dev@tarvel.example>")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
# Stripped as Debian strips: also without the compiler's .comment and .note sections.
set(CPACK_TARVEL_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-notes.cmake)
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
