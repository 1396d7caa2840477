# Fails when the game's executable GAME holds any of the layer's test hooks (names in
# vcl::testing), read with the tool NM; a game whose names nm cannot read fails too.
execute_process(COMMAND ${NM} -C ${GAME} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "TApplication::Run\\(\\)")
    message(FATAL_ERROR "no names of the game's own read from ${GAME}")
endif()
string(REGEX MATCHALL "[^\n]*vcl::testing::[^\n]*" hooks "${symbols}")
if(hooks)
    list(JOIN hooks "\n" text)
    message(FATAL_ERROR "the game holds test hooks:\n${text}")
endif()
