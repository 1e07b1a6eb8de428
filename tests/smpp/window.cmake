# tests: the submit and deliver windows, the windowed submit and the receive queue.
msgrelay_add_test(smpp_window_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/window_submit_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/window_async_submit_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/window_receive_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/window_receive_refusal_test.cpp
    LIBS pdulink_core)
