# tests: the link layer, the PDU reader and the client and server calls of pdulink, against a
# raw peer on a socket pair (or a loopback listener for connecting).
msgrelay_add_test(smpp_session_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/session_reader_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_read_ahead_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_server_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_client_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_tls_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_broken_stream_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/session_silent_peer_test.cpp
    LIBS pdulink_core acctstore)
# The TLS test loads libtlsshim.so from the test program's own directory, as the library does
# from its own.
add_dependencies(smpp_session_tests tlsshim)
