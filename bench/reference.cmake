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
        # --keys types with XTest
        target_link_libraries(wait_painted PRIVATE X11::Xtst)
        target_compile_definitions(wait_painted PRIVATE KN_HAVE_XTEST)
        if(KN_TESTS)
            # The board of a peer that maps other windows first, and the keys it is sent.
            add_executable(fake_peer ${CMAKE_CURRENT_LIST_DIR}/fake_peer.cpp)
            target_link_libraries(fake_peer PRIVATE X11::X11)
            add_test(NAME wait_painted_peer
                COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/test_wait_painted.py
                    $<TARGET_FILE:wait_painted> $<TARGET_FILE:fake_peer>)
            set_tests_properties(wait_painted_peer PROPERTIES TIMEOUT 120)
        endif()
        add_executable(click_painted ${CMAKE_CURRENT_LIST_DIR}/click_painted.cpp)
        target_link_libraries(click_painted PRIVATE X11::X11 X11::Xtst)
    else()
        message(STATUS "XTest not found: click_painted (for bench/click_latency.py) is not built")
    endif()
else()
    message(STATUS "Xlib not found: wait_painted (for bench/whole_process.py) is not built")
endif()

# The floor beside it: a bare FLTK window of the same shape, when FLTK is installed (./check's
# packages hold it).
find_library(KN_FLTK_LIBRARY fltk)
find_path(KN_FLTK_INCLUDE FL/Fl.H)
if(KN_FLTK_LIBRARY AND KN_FLTK_INCLUDE)
    add_executable(fltk_window ${CMAKE_CURRENT_LIST_DIR}/fltk_window.cpp)
    target_include_directories(fltk_window SYSTEM PRIVATE ${KN_FLTK_INCLUDE})
    target_link_libraries(fltk_window PRIVATE ${KN_FLTK_LIBRARY})
else()
    message(STATUS "FLTK not found: fltk_window (for bench/whole_process.py) is not built")
endif()
