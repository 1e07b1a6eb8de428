# The link layer and the sessions: sending and probing a link (plain or TLS through tlsshim),
# the PDU reader and dispatcher, the client calls and the server calls.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/link_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader.cpp)
target_sources(pdulink PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/exports_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exports_server.cpp)
