# tests: building outbound PDUs (data coding and charsets, optional parameters, submit_sm /
# data_sm for SMSC routes, deliver_sm for the server's clients, the user message reference).
msgrelay_add_test(smpp_builder_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/builder_data_coding_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/builder_options_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/builder_submit_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/builder_user_message_reference_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/builder_deliver_test.cpp
    LIBS pdulink_core)
