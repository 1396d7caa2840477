# The Debian package: `cpack -G DEB` in the build tree makes krestiki-noliki_<version>-1_<arch>.deb
# with the game, its sounds and music, its menu entry, icons and metainfo, a manual page, and the
# copyright and changelog that Debian asks for. Its library dependencies are read off the binary by
# dpkg-shlibdeps, and the binary is stripped.

set(KN_MAINTAINER "Krestiki-Noliki Team <krestiki-noliki@users.noreply.github.com>")
set(KN_DEB_RELEASE 1)
set(KN_DEB_VERSION "${PROJECT_VERSION}-${KN_DEB_RELEASE}")
set(kn_packaging_out "${PROJECT_BINARY_DIR}/packaging")

# Debian wants its documents compressed to the maximum, without a name or time stamp in them.
find_program(KN_GZIP gzip REQUIRED)
function(kn_gzip source target)
    execute_process(COMMAND "${KN_GZIP}" -9 -n -c "${source}" OUTPUT_FILE "${target}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${source} failed")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${kn_packaging_out}/changelog.Debian"
               @ONLY)
kn_gzip("${kn_packaging_out}/changelog.Debian" "${kn_packaging_out}/changelog.Debian.gz")
kn_gzip("${CMAKE_CURRENT_LIST_DIR}/krestiki-noliki.6" "${kn_packaging_out}/krestiki-noliki.6.gz")

# CMAKE_INSTALL_DOCDIR is share/doc/krestiki-noliki, after the project's name.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright" "${kn_packaging_out}/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES "${kn_packaging_out}/krestiki-noliki.6.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT doc)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME krestiki-noliki
        COMPONENT doc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME krestiki-noliki)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Команда Крестиков-Ноликов")
set(CPACK_PACKAGE_CONTACT "${KN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "noughts and crosses against the computer or a friend")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound libraries are loaded when the first sound is opened, not linked, so dpkg-shlibdeps
# cannot see them in the binary. The MIDI music needs a General MIDI soundfont where SDL_mixer
# looks for one (/usr/share/sounds/sf3/default-GM.sf3, which every sf3-soundfont-gm provides);
# the small TimGM6mb, which the MIDI pieces' levels are set for, comes first.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-2.0-0 (>= 2.24.0), libsdl2-mixer-2.0-0 (>= 2.6.0), timgm6mb-soundfont | sf3-soundfont-gm")
# Wayland sessions need Qt's wayland platform; the board's texts need a font with Cyrillic.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "at-spi2-core")
# CPack puts the summary on the first line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Крестики-Нолики is the classic game on a board of three by three cells. You
play crosses; the computer, or a second player at the same machine, plays
noughts.

Three game types (automatic, semi-automatic and manual), a smart or a random
opponent, a board of pictures or of text, sound effects, background music on
the keys 1 to 9, and a tally of wins and losses. The menu and the board read
through a screen reader.

The sounds and the nine pieces of music are the game's own, made when it is
built: folk songs, public-domain melodies and tunes of its own.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
