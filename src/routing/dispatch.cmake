# The route dispatch thread (ThreadProcessModem) and its SMPP link.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_rate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_pacing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_skip_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_smpp_send.cpp
    ${CMAKE_CURRENT_LIST_DIR}/joined_segments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_file_selection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_smpp_pass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_smpp_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_window_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_link_registry.cpp)
# Alerts carry the interface failure and give-up notices.
target_link_libraries(routing PUBLIC alerts)
# The accounting service hears of every delivery attempt ("SMSOut"). Accounts itself reads
# routes (RouteName, the route a reply chooses), and routing already reached accounts through
# inbound: like routing and inbound, the three static libraries are linked as one component,
# and this edge brings no other library into it.
target_link_libraries(routing PUBLIC accounts)
