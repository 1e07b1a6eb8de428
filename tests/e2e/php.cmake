# End-to-end: PHP pages through the real msgrelay with Debian's php-cgi.
msgrelay_add_e2e_test(e2e_php_tests SOURCES php_test.cpp)
