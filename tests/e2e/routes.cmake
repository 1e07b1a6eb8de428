# End-to-end: the real msgrelay sends queued files over an SMPP route to node-smpp as the SMSC.
msgrelay_add_test(e2e_route_tests
    SOURCES gateway_process.cpp route_send_test.cpp
    LIBS platform)
target_compile_definitions(e2e_route_tests PRIVATE
    MSGRELAY_BINARY="$<TARGET_FILE:msgrelay>"
    MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs")
add_dependencies(e2e_route_tests msgrelay tlsshim dbbridge pdulink)
