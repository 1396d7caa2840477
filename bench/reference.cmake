# The yardstick for the whole-process benchmark (bench/whole_process.py): a bare Qt window of the
# game window's shape, and the helper that times a window until its pictures are painted; and the
# helper that clicks a picture and times it until it changes (bench/click_latency.py).

add_executable(reference_window ${CMAKE_CURRENT_LIST_DIR}/reference_window.cpp)
target_link_libraries(reference_window PRIVATE Qt6::Widgets)

find_package(X11)
if(X11_FOUND)
    add_executable(wait_painted ${CMAKE_CURRENT_LIST_DIR}/wait_painted.cpp)
    target_link_libraries(wait_painted PRIVATE X11::X11)
    if(X11_XTest_FOUND)
        add_executable(click_painted ${CMAKE_CURRENT_LIST_DIR}/click_painted.cpp)
        target_link_libraries(click_painted PRIVATE X11::X11 X11::Xtst)
    else()
        message(STATUS "XTest not found: click_painted (for bench/click_latency.py) is not built")
    endif()
else()
    message(STATUS "Xlib not found: wait_painted (for bench/whole_process.py) is not built")
endif()
