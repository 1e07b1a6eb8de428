# End-to-end tests of the web administration: admission, the "/ADMIN" paths and files, the
# status document and the monitoring figures (read by Debian's prometheus too), and the pages,
# with curl, raw sockets, a node-smpp SMSC and headless Chromium.
foreach(suite IN ITEMS access status pages)
    msgrelay_add_e2e_test(e2e_admin_${suite}_tests SOURCES admin_${suite}_test.cpp)
endforeach()
target_compile_definitions(e2e_admin_status_tests PRIVATE
    MSGRELAY_ESME_PEER="${PROJECT_SOURCE_DIR}/tests/peers/esme.mjs")
target_compile_definitions(e2e_admin_pages_tests PRIVATE
    MSGRELAY_WEBADMIN_DIR="${PROJECT_SOURCE_DIR}/dist/webadmin/"
    MSGRELAY_BROWSER_PEER="${PROJECT_SOURCE_DIR}/tests/peers/browser.mjs")
# "/PROVISION" and `msgrelay user` with curl and node-smpp as the client application.
msgrelay_add_e2e_test(e2e_provisioning_tests SOURCES provisioning_test.cpp LIBS acctstore)
target_compile_definitions(e2e_provisioning_tests PRIVATE
    MSGRELAY_ESME_PEER="${PROJECT_SOURCE_DIR}/tests/peers/esme.mjs")
# Distribution lists and the address book with curl, and a list as the recipient of a
# submission reaching node-smpp.
msgrelay_add_e2e_test(e2e_lists_tests SOURCES lists_test.cpp LIBS store platform)
target_compile_definitions(e2e_lists_tests PRIVATE
    MSGRELAY_LIST_TEMPLATES="${PROJECT_SOURCE_DIR}/dist/html"
    MSGRELAY_BROWSER_PEER="${PROJECT_SOURCE_DIR}/tests/peers/browser.mjs")
