# Queue files: loader and writer, names, unique ids, creation and claims (between threads and
# between forked processes), the queue iterator and the queue cache.
msgrelay_add_test(store_queue_files_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/queue_loader_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_writer_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_names_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_unique_ids_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_create_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_claim_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_iterator_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/queue_cache_test.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/child_process_helpers.cpp
    LIBS store)
target_include_directories(store_queue_files_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
