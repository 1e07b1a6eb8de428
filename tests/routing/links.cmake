# The HTTP SMSC link: the request builder and the response reader, pure tables.
msgrelay_add_test(routing_http_link_tests
    SOURCES
        links/http/http_request_test.cpp
        links/http/http_response_rules_test.cpp
    LIBS routing acctstore)
