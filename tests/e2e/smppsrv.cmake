# End-to-end tests of the SMPP server for client applications: the real msgrelay with node-smpp
# (tests/peers/esme.mjs) as the client application, raw sockets for what no client library
# sends, and node-smpp (tests/peers/smsc.mjs) as the SMSC on the far side of a route.
foreach(suite IN ITEMS login flow faults content receipts)
    msgrelay_add_e2e_test(e2e_smppsrv_${suite}_tests SOURCES smppsrv_${suite}_test.cpp
        LIBS acctstore)
    target_compile_definitions(e2e_smppsrv_${suite}_tests PRIVATE
        MSGRELAY_ESME_PEER="${PROJECT_SOURCE_DIR}/tests/peers/esme.mjs")
endforeach()
# The TLS test makes its certificates with the tlsshim tests' small PKI.
target_sources(e2e_smppsrv_flow_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/tlsshim/test_pki.cpp)
target_link_libraries(e2e_smppsrv_flow_tests PRIVATE OpenSSL::SSL OpenSSL::Crypto)
