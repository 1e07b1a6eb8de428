# Routes and route selection: the route list and ids, the wildcard matcher, the routing and
# preferred sender lists, the selection predicates and decisions, the route cache, and the
# route status and backup test.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/route_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/match_pattern.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_predicates.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_selection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/route_backup.cpp
)
