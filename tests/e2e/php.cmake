# End-to-end: PHP pages through the real msgrelay with Debian's php-cgi.
msgrelay_add_e2e_test(e2e_php_tests SOURCES php_test.cpp)
# A two-way command answered in-process by a local PHP page, back to node-smpp.
msgrelay_add_e2e_test(e2e_php_two_way_tests SOURCES php_two_way_test.cpp LIBS store)
