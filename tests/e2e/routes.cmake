# End-to-end: the real msgrelay sends queued files over SMPP routes.
msgrelay_add_e2e_test(e2e_route_tests SOURCES route_send_test.cpp LIBS routing acctstore)

# Backup routes, transmitter and receiver counts, route threads sharing the queue, the window;
# receipts and handset messages coming back, and final SMSC errors.
msgrelay_add_e2e_test(e2e_route_links_tests SOURCES route_links_test.cpp)
msgrelay_add_e2e_test(e2e_route_inbound_tests SOURCES route_inbound_test.cpp)

# Responses with optional parameters, forwarded receipts and the accounting reports of each
# delivery attempt, over the synchronous and the windowed send paths.
msgrelay_add_e2e_test(e2e_route_wire_tests SOURCES route_wire_test.cpp
    LIBS acctstore http_test_peers)

# Faults of the links: a full disk under inbound messages, shutdown with a hung SMSC, a broken
# PDU stream and a silent SMSC.
msgrelay_add_e2e_test(e2e_route_link_faults_tests SOURCES route_link_faults_test.cpp)

# The queue tree as the route pass walks it: subdirectories, the queue cache, retries waiting.
msgrelay_add_e2e_test(e2e_route_queue_tests SOURCES route_queue_test.cpp)

# Hostile and broken queue files, and directories the gateway cannot delete from.
msgrelay_add_e2e_test(e2e_route_hostile_tests SOURCES route_hostile_test.cpp)

# A route working through a backlog: long messages' segments together, throttled messages
# beside the others.
msgrelay_add_e2e_test(e2e_route_backlog_tests SOURCES route_backlog_test.cpp)

# kill -9 while a route sends: counters and long messages' lock files afterwards.
msgrelay_add_e2e_test(e2e_route_kill_tests SOURCES route_kill_test.cpp LIBS store)

# HTTP SMSC routes against a scripted HTTP SMSC: the request, retries, final refusals, ids.
msgrelay_add_e2e_test(e2e_route_http_tests SOURCES route_http_test.cpp
    LIBS acctstore http_test_peers)

# The path of an HTTP SMSC route: through its HTTPProxy (absolute form, CONNECT tunnel, refusals)
# and from its BindIP address.
msgrelay_add_e2e_test(e2e_route_http_proxy_tests SOURCES route_http_proxy_test.cpp
    LIBS http_test_peers)

# HTTP SMSC answers that fail a message: 401, 403, 500 and silence, under the retry rules.
msgrelay_add_e2e_test(e2e_route_http_failures_tests SOURCES route_http_failures_test.cpp
    LIBS http_test_peers)

# SDK links: each message to the program [SDKLink] names for its recipient.
msgrelay_add_e2e_test(e2e_route_sdk_link_tests SOURCES route_sdk_link_test.cpp
    LIBS http_test_peers)

# Long messages over HTTP SMSC routes: SendLongMessage, and WAP datagrams as CDMA WDP segments.
msgrelay_add_e2e_test(e2e_route_http_long_tests SOURCES route_http_long_test.cpp
    LIBS http_test_peers)

# UCP routes against a UCP SMSC written in the test: content on the wire, notifications matched
# back, the receive port and who may use it, refused logins and final refusals.
msgrelay_add_e2e_test(e2e_route_ucp_tests SOURCES route_ucp_test.cpp LIBS routing acctstore)
add_dependencies(e2e_route_ucp_tests emilink)
msgrelay_add_e2e_test(e2e_route_cimd_tests SOURCES route_cimd_test.cpp LIBS routing acctstore)
add_dependencies(e2e_route_cimd_tests tellink)
# A CIMD route against Kannel's CIMD2 test server (test_cimd2, Debian kannel-extras).
msgrelay_add_e2e_test(e2e_route_cimd_kannel_tests SOURCES route_cimd_kannel_test.cpp LIBS routing)
add_dependencies(e2e_route_cimd_kannel_tests tellink)
# GSM modem routes against the simulated modem of tests/modem on a pty pair.
msgrelay_add_e2e_test(e2e_route_modem_tests
    SOURCES route_modem_test.cpp ${PROJECT_SOURCE_DIR}/tests/modem/modem_simulator.cpp
    LIBS routing acctstore util)
