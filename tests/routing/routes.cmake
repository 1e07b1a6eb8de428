# Routes and route selection: the wildcard matcher, the route list, the lists and their reload,
# route selection over small configurations, the route cache, and backup routes.
msgrelay_add_test(routing_routes_tests
    SOURCES
        routes_match_pattern_test.cpp
        routes_list_test.cpp
        routes_lists_test.cpp
        routes_selection_test.cpp
        routes_cache_test.cpp
        routes_backup_test.cpp
    LIBS routing)
