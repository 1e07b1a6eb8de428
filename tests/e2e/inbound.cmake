# End-to-end: inbound processing in the real msgrelay. An SMPP route's receiver gets deliver_sm
# from node-smpp; the inbound threads route them to accounts, run two-way commands against a
# loopback HTTP server and local programs, recombine segments and resolve and forward receipts.
msgrelay_add_e2e_test(e2e_inbound_routing_tests SOURCES inbound_routing_test.cpp
    LIBS http_test_peers)
msgrelay_add_e2e_test(e2e_inbound_two_way_tests SOURCES inbound_two_way_test.cpp
    LIBS http_test_peers)
msgrelay_add_e2e_test(e2e_inbound_receipts_tests SOURCES inbound_receipts_test.cpp
    LIBS http_test_peers)
