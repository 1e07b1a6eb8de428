# tests: msgrelay_add_test(smpp_transport_tests SOURCES ... LIBS pdulink_core)
