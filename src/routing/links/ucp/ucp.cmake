# The UCP/EMI SMSC link of "UCP - host:port" routes: the library's calls as bound at start-up,
# the route's settings block, the queue pass and link block the dispatch thread runs, the
# receive callback, and the route's receive port (links/smsc_receive_server.h).
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ucp_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_link_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_content.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_pass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_receive_callback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_receive_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_link.cpp)
