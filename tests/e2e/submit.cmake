# End-to-end: submissions over HTTP with curl reach node-smpp through the real msgrelay.
msgrelay_add_e2e_test(e2e_submit_http_tests
    SOURCES submit_http_test.cpp submit_http_input_test.cpp submit_http_answers_test.cpp
    LIBS store)
# End-to-end: bulk jobs and scheduled messages from curl through the bulk and delay threads to
# node-smpp, also across a kill -9.
msgrelay_add_e2e_test(e2e_staging_queues_tests SOURCES staging_queues_test.cpp LIBS store)
