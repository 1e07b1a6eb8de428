# The transport pieces of pdulink: SMPPDEBUG.LOG with its packet dumps, and the per-connection
# sequence numbers.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/smpp_debug_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sequence_numbers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_access.cpp
)
target_link_libraries(pdulink_core PUBLIC platform acctstore)
