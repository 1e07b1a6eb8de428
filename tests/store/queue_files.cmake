# tests of this area: msgrelay_add_test(store_queue_files_tests SOURCES ... LIBS store)
