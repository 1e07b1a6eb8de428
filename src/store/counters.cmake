# Statistics counters and activity logs.
target_sources(store PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/counter_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/counter_block.cpp
    ${CMAKE_CURRENT_LIST_DIR}/counter_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/counter_recount.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stat_counters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_counters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_log_ucs2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_log_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_log_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_log_user.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_retention.cpp)
