# tests: the lenient field walk, inbound messages and receipts on SMSC links, and client
# submissions to the gateway's server.
msgrelay_add_test(smpp_inbound_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/inbound_fields_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/inbound_parser_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/inbound_receipt_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/inbound_server_test.cpp
    LIBS pdulink_core)
