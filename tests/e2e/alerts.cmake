# End-to-end: alerts mailed through Debian's aiosmtpd and to the MMSC's spool, a stop that a
# silent mail server cannot hold, and the route-down alert against a node-smpp SMSC.
msgrelay_add_e2e_test(e2e_alerts_tests SOURCES alerts_test.cpp)
target_compile_definitions(e2e_alerts_tests PRIVATE
    MSGRELAY_SMTP_SERVER="${PROJECT_SOURCE_DIR}/tests/peers/smtp_server.py")
