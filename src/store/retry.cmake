# Retry scheduling, the give-up decision, [ErrorDetail] bookkeeping, the error queue, route
# status files and the hourly data-retention clean-up.
target_sources(store PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/retry_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retry_schedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retry_decision.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retry_error_detail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/error_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_retention.cpp
)
