# The CIMD2 SMSC link of "CIMD - host:port" routes: the library's calls as bound at start-up, the
# route's settings block, the queue pass and link block the dispatch thread runs, and the route's
# receive port. Content conversion, the receive callback and the receive port's peer checks are
# the UCP link's (links/ucp), which CIMD handles the same way.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cimd_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cimd_link_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cimd_pass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cimd_receive_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cimd_link.cpp)
