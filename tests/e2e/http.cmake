# End-to-end tests of the web server: the real msgrelay with curl and raw sockets on loopback.
foreach(suite IN ITEMS protocol access tls limits)
    msgrelay_add_e2e_test(e2e_http_${suite}_tests SOURCES http_${suite}_test.cpp)
endforeach()
# The TLS tests make their certificates with the tlsshim tests' small PKI.
target_sources(e2e_http_tls_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/tlsshim/test_pki.cpp)
target_link_libraries(e2e_http_tls_tests PRIVATE OpenSSL::SSL OpenSSL::Crypto)
