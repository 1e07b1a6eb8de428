# The HTTP SMSC link of "HTTP - host:port" routes and of SDK links: the request a message
# becomes (templates and placeholders), the reading of the SMSC's answer, and the link blocks the
# dispatch thread runs, which send through the gateway's HTTP client.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_response_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_text_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extra_args.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cdma_wap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_link_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_send.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_pass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_link.cpp)
target_link_libraries(routing PUBLIC http_client)
