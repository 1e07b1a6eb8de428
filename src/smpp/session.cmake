# The link layer and the sessions: sending and probing a link (plain or TLS through tlsshim),
# the PDU reader with its read-ahead buffer and dispatcher, the client calls and the server calls.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tls_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader_answers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_liveness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connect_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/error_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_session.cpp)
target_sources(pdulink PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/exports_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exports_server.cpp)
