# The accounting callbacks: query and reply tables, pre-authorisation and notifications
# against a scripted accounting service. Included from tests/CMakeLists.txt.
msgrelay_add_test(accounting_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/accounting_query_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/accounting_reply_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/accounting_preauth_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/accounting_callback_test.cpp
    LIBS accounts http_test_peers core acctstore)
