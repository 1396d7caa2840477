# Run by `cmake --install` (and by cpack): writes the desktop entry with Path= set to the folder
# the sounds are installed to under this install's prefix, and installs it. The variables come
# from assets/CMakeLists.txt.
if(IS_ABSOLUTE "${KN_SOUND_DIR}")
    set(KN_SOUND_PATH "${KN_SOUND_DIR}")
else()
    set(KN_SOUND_PATH "${CMAKE_INSTALL_PREFIX}/${KN_SOUND_DIR}")
endif()
configure_file("${KN_DESKTOP_TEMPLATE}" "${KN_DESKTOP_STAGE}/io.github.krestiki_noliki.desktop"
               @ONLY)
file(INSTALL "${KN_DESKTOP_STAGE}/io.github.krestiki_noliki.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${KN_APPLICATIONS_DIR}")
