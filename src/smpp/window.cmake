# The asynchronous windows (client submissions, server delivers), the windowed submit and the
# receive queue.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/async_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/async_submit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/receive_queue.cpp)
target_sources(pdulink PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/exports_async.cpp)
