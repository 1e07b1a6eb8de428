# End-to-end: PAP pushes from curl through the real msgrelay to node-smpp, and by UDP to a
# loopback socket.
msgrelay_add_e2e_test(e2e_pap_tests SOURCES pap_test.cpp LIBS store)
