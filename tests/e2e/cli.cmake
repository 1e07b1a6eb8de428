# End-to-end tests of the command line: the real msgrelay run as a person runs it, with
# node-smpp (tests/peers/smsc.mjs) as the SMSC where a message goes out.
foreach(suite IN ITEMS options check send user install)
    msgrelay_add_test(e2e_cli_${suite}_tests
        SOURCES gateway_process.cpp cli_process.cpp cli_${suite}_test.cpp
        LIBS platform)
    target_compile_definitions(e2e_cli_${suite}_tests PRIVATE
        MSGRELAY_BINARY="$<TARGET_FILE:msgrelay>"
        MSGRELAY_SMSC_PEER="${PROJECT_SOURCE_DIR}/tests/peers/smsc.mjs"
        MSGRELAY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        MSGRELAY_BUILD_DIR="${PROJECT_BINARY_DIR}")
    add_dependencies(e2e_cli_${suite}_tests msgrelay tlsshim dbbridge pdulink)
endforeach()
# The login check of the accounts that `msgrelay user` makes.
target_link_libraries(e2e_cli_user_tests PRIVATE accounts)
