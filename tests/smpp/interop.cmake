# tests: our PDU codec against an independent SMSC (node-smpp, run by tests/peers/smsc.mjs) over
# loopback TCP, and the reader of the peer's report lines. The npm packages come from
# tests/peers/package-lock.json (npm ci there).
msgrelay_add_test(smpp_interop_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/interop_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/interop_json_test.cpp
    LIBS pdulink_core)
target_compile_definitions(smpp_interop_tests PRIVATE
    MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs")
