# The receiving side of SMPP routes: the receive callback writing inbound files and activity
# lines, and the receiver threads against node-smpp as the SMSC (tests/peers/smsc.mjs) through
# the real exports of libpdulink.so, and the receiver link over TLS (libtlsshim.so).
msgrelay_add_test(routing_receiver_tests
    SOURCES
        receiver_callback_test.cpp
        receiver_store_failure_test.cpp
        receiver_thread_test.cpp
        receiver_queue_test.cpp
        receiver_tls_test.cpp
    LIBS routing pdulink tlsshim acctstore)
target_compile_definitions(routing_receiver_tests PRIVATE
    MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs")
