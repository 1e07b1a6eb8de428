# Retry scheduling, give-up decision, [ErrorDetail] rewriting, error queue, route status files
# and the data-retention clean-up.
msgrelay_add_test(store_retry_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/retry_schedule_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/retry_decision_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/retry_error_detail_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/retry_error_queue_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/retry_route_status_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/retry_data_retention_test.cpp
    LIBS store)
target_include_directories(store_retry_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
