# End-to-end: the real msgrelay sends queued files over an SMPP route to node-smpp as the SMSC.
msgrelay_add_test(e2e_route_tests
    SOURCES gateway_process.cpp route_send_test.cpp
    LIBS routing acctstore platform)
target_compile_definitions(e2e_route_tests PRIVATE
    MSGRELAY_BINARY="$<TARGET_FILE:msgrelay>"
    MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs")
add_dependencies(e2e_route_tests msgrelay tlsshim dbbridge pdulink)

# Backup routes, transmitter and receiver counts, route threads sharing the queue, the window;
# receipts and handset messages coming back, and final SMSC errors; hostile and broken queue
# files and directories the gateway cannot delete from.
foreach(suite IN ITEMS links inbound hostile)
    msgrelay_add_test(e2e_route_${suite}_tests
        SOURCES gateway_process.cpp route_${suite}_test.cpp
        LIBS platform)
    target_compile_definitions(e2e_route_${suite}_tests PRIVATE
        MSGRELAY_BINARY="$<TARGET_FILE:msgrelay>"
        MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs")
    add_dependencies(e2e_route_${suite}_tests msgrelay tlsshim dbbridge pdulink)
endforeach()
