# End-to-end: submissions over HTTP with curl reach node-smpp through the real msgrelay.
msgrelay_add_e2e_test(e2e_submit_http_tests
    SOURCES submit_http_test.cpp submit_http_input_test.cpp submit_http_answers_test.cpp
    LIBS store)
