# The media player of the class layer, on SDL2_mixer (PkgConfig::SDL2_MIXER, found by the
# top-level project; its pkg-config file brings SDL2 along).
add_library(vcl_media STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Audio.h
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.h
)
get_filename_component(kn_media_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
target_include_directories(vcl_media PUBLIC ${kn_media_source_root})
target_link_libraries(vcl_media PRIVATE PkgConfig::SDL2_MIXER)
