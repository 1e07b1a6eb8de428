# tests: libpdulink.so through its exported calls only, against node-smpp as the SMSC
# (tests/peers/smsc.mjs) and as a client of the server side (tests/peers/esme.mjs).
msgrelay_add_test(smpp_library_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/library_client_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/library_server_test.cpp
    LIBS pdulink acctstore)
target_compile_definitions(smpp_library_tests PRIVATE
    MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs"
    MSGRELAY_ESME_PEER="${PROJECT_SOURCE_DIR}/tests/peers/esme.mjs")
