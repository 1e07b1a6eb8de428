# tests: the debug log with its dumps and masking, and the sequence numbers.
msgrelay_add_test(smpp_transport_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/transport_debug_log_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/transport_sequence_numbers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/transport_settings_test.cpp
    LIBS pdulink_core)
