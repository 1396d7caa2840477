# The media player component of the class layer, over the audio wing (audio/); it sees no SDL.
add_library(vcl_media STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.h
)
get_filename_component(kn_media_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
target_include_directories(vcl_media PUBLIC ${kn_media_source_root})
target_link_libraries(vcl_media PUBLIC audio)
