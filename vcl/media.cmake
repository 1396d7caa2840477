# The media player of the class layer, on SDL2_mixer. The game does not link SDL: Audio.cpp
# loads it with dlopen() when the first sound is opened, so only SDL's headers are used here
# (those of PkgConfig::SDL2_MIXER, found by the top-level project; its pkg-config file brings
# SDL2's along).
add_library(vcl_media STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Audio.h
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaPlayer.h
    ${CMAKE_CURRENT_LIST_DIR}/MediaSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaSource.h
)
get_filename_component(kn_media_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
target_include_directories(vcl_media PUBLIC ${kn_media_source_root})
get_target_property(kn_media_sdl_includes PkgConfig::SDL2_MIXER INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(vcl_media SYSTEM PRIVATE ${kn_media_sdl_includes})
# The game's installed sounds, where a bare name not in the working folder is looked for.
target_compile_definitions(vcl_media PRIVATE KN_INSTALLED_SOUNDS="${KN_INSTALLED_SOUNDS}")
# Qt Core for the event loop's timer that rests the audio device in silence.
target_link_libraries(vcl_media PUBLIC mediacheck PRIVATE Qt6::Core ${CMAKE_DL_LIBS})
