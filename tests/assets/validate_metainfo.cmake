# Validates METAINFO with APPSTREAMCLI, then installs the desktop files of BUILD_DIR into STAGE
# and validates the installed tree.
if(NOT APPSTREAMCLI)
    message(FATAL_ERROR "appstreamcli not found (package appstream)")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net --strict "${METAINFO}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate failed")
endif()

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component desktop
                        --prefix "${STAGE}/usr" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing the desktop component failed")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net --strict "${STAGE}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed on the installed files")
endif()
