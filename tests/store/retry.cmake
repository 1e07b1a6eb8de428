# tests of this area: msgrelay_add_test(store_retry_tests SOURCES ... LIBS store)
