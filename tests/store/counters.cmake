# tests of this area: msgrelay_add_test(store_counters_tests SOURCES ... LIBS store)
