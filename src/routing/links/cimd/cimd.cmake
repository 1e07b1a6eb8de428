# The CIMD2 SMSC link of "CIMD - host:port" routes: the library's calls as bound at start-up and
# the link block the dispatch thread runs (the one links/smsc_link.h shares with UCP, with
# CIMD's calls). Content conversion and the receive callback are the UCP link's (links/ucp),
# which CIMD handles the same way.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cimd_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cimd_link.cpp)
