# The HTTP SMSC link: the request builder, the response reader and the binary messages sent as
# text, pure tables.
msgrelay_add_test(routing_http_link_tests
    SOURCES
        links/http/http_request_test.cpp
        links/http/http_response_rules_test.cpp
        links/http/http_text_form_test.cpp
        links/http/extra_args_test.cpp
        links/http/host_port_test.cpp
        links/http/cdma_wap_test.cpp
    LIBS routing acctstore)

# The UCP SMSC link: a message's content as the library takes it, and who may use the receive
# port, pure tables.
msgrelay_add_test(routing_ucp_link_tests
    SOURCES
        links/ucp/ucp_content_test.cpp
        links/ucp/ucp_receive_peers_test.cpp
    LIBS routing acctstore)
