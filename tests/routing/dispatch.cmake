# The route dispatch thread: the per-message rules, the rate limits, the skip list, and the
# handling of SMSC results against a queue tree.
msgrelay_add_test(routing_dispatch_tests
    SOURCES
        dispatch_rules_test.cpp
        dispatch_result_test.cpp
    LIBS routing acctstore)
