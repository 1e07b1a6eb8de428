# The route dispatch thread: the per-message rules, the rate limits, the skip list, and the
# handling of SMSC results against a queue tree.
msgrelay_add_test(routing_dispatch_tests
    SOURCES
        dispatch_rules_test.cpp
        dispatch_pacing_test.cpp
        dispatch_result_test.cpp
        joined_segments_test.cpp
    LIBS routing acctstore)

# The windowed loop against a scripted SMSC that stands in for pdulink.
msgrelay_add_test(routing_dispatch_window_tests
    SOURCES dispatch_window_test.cpp
    LIBS routing acctstore)
