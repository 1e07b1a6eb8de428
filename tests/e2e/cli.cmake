# End-to-end tests of the command line: the real msgrelay run as a person runs it.
foreach(suite IN ITEMS options check send user install)
    msgrelay_add_e2e_test(e2e_cli_${suite}_tests SOURCES cli_${suite}_test.cpp)
endforeach()
# The login check of the accounts that `msgrelay user` makes.
target_link_libraries(e2e_cli_user_tests PRIVATE accounts)
