# How long the media player takes to open the game's sounds, and what a loaded effect costs in
# memory (bench_media). The MP3 files are encoded at build time by Debian's lame.
find_package(benchmark REQUIRED)
get_filename_component(kn_bench_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

set(kn_bench_mp3_effect ${CMAKE_CURRENT_BINARY_DIR}/bench_effect.mp3)
set(kn_bench_mp3_music ${CMAKE_CURRENT_BINARY_DIR}/bench_music.mp3)
kn_encode_mp3(OUTPUT ${kn_bench_mp3_effect} IN ${CMAKE_CURRENT_BINARY_DIR}/bench_effect.wav
              OPTIONS --quiet -m m -b 128
              MAKE_IN sound_make_fixture ${CMAKE_CURRENT_BINARY_DIR}/bench_effect.wav 1000 2
              DEPENDS sound_make_fixture)
kn_encode_mp3(OUTPUT ${kn_bench_mp3_music} IN ${CMAKE_CURRENT_BINARY_DIR}/bench_music.wav
              OPTIONS --quiet -m m -b 128
              MAKE_IN sound_make_fixture ${CMAKE_CURRENT_BINARY_DIR}/bench_music.wav 440 60
              DEPENDS sound_make_fixture)
set(kn_bench_mp3_long ${CMAKE_CURRENT_BINARY_DIR}/bench_long.mp3)
kn_encode_mp3(OUTPUT ${kn_bench_mp3_long} IN ${CMAKE_CURRENT_BINARY_DIR}/bench_long.wav
              OPTIONS --quiet -m m -b 32
              MAKE_IN sound_make_fixture ${CMAKE_CURRENT_BINARY_DIR}/bench_long.wav 440 179
              DEPENDS sound_make_fixture)
add_custom_target(bench_media_fixtures
                  DEPENDS ${kn_bench_mp3_effect} ${kn_bench_mp3_music} ${kn_bench_mp3_long})

add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/bench_media.cpp
                           ${kn_bench_source_root}/tests/common/codec_streams.cpp)
add_dependencies(bench_media bench_media_fixtures)
target_compile_definitions(bench_media PRIVATE
    KN_BENCH_MP3_EFFECT="${kn_bench_mp3_effect}" KN_BENCH_MP3_MUSIC="${kn_bench_mp3_music}"
    KN_BENCH_MP3_LONG="${kn_bench_mp3_long}")
target_include_directories(bench_media PRIVATE ${kn_bench_source_root})
# SDL's headers only: the mixer itself is loaded by the first Open, as in the game.
get_target_property(kn_bench_sdl_includes PkgConfig::SDL2_MIXER INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(bench_media SYSTEM PRIVATE ${kn_bench_sdl_includes})
target_link_libraries(bench_media PRIVATE vcl_media kn_process benchmark::benchmark ${CMAKE_DL_LIBS}
                                          PkgConfig::KN_ENCODERS)
