# The UCP/EMI SMSC link of "UCP - host:port" routes: the library's calls as bound at start-up,
# the content conversion, the receive callback, and the link block the dispatch thread runs
# (the one links/smsc_link.h shares with CIMD, with UCP's calls).
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ucp_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_content.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_receive_callback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ucp_link.cpp)
