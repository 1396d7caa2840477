# MP3 files encoded at build time by Debian's lame: the game's own sounds, and the tests' and
# benchmarks' fixtures.
find_program(KN_LAME lame REQUIRED)

# kn_encode_mp3(OUTPUT <file.mp3> IN <file.wav> OPTIONS <lame options>...
#               [MAKE_IN <command>...] [DEPENDS <files or targets>...] [COMMENT <text>])
# Adds the rule that encodes IN into OUTPUT with exactly the OPTIONS given. With MAKE_IN the
# rule first runs that command to write IN, and removes IN again once it is encoded.
function(kn_encode_mp3)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;IN;COMMENT" "OPTIONS;MAKE_IN;DEPENDS")
    if(NOT arg_OUTPUT OR NOT arg_IN)
        message(FATAL_ERROR "kn_encode_mp3 needs OUTPUT and IN")
    endif()
    if(NOT arg_COMMENT)
        get_filename_component(name ${arg_OUTPUT} NAME)
        set(arg_COMMENT "Encoding ${name}")
    endif()
    set(make_in)
    set(remove_in)
    if(arg_MAKE_IN)
        set(make_in COMMAND ${arg_MAKE_IN})
        set(remove_in COMMAND ${CMAKE_COMMAND} -E remove ${arg_IN})
    else()
        list(APPEND arg_DEPENDS ${arg_IN})
    endif()
    add_custom_command(
        OUTPUT ${arg_OUTPUT}
        ${make_in}
        COMMAND ${KN_LAME} ${arg_OPTIONS} ${arg_IN} ${arg_OUTPUT}
        ${remove_in}
        DEPENDS ${arg_DEPENDS}
        COMMENT "${arg_COMMENT}"
        VERBATIM)
endfunction()
