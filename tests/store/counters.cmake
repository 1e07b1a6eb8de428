# Statistics counters, activity logs and log retention.
msgrelay_add_test(store_counters_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/counters_block_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/counters_global_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/counters_route_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/counters_log_format_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/counters_log_files_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/counters_retention_test.cpp
    LIBS store)
target_include_directories(store_counters_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
