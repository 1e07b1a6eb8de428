# The GSM modem link of device-path and "IPModem - host:port" routes: the route's settings, the
# session with the modem (opening, initialisation, AT+CMGS, the storage poll and indications
# into inbound processing), the queue pass and the link block the dispatch thread runs.
target_sources(routing PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/modem_link_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modem_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modem_pass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modem_link.cpp)
target_link_libraries(routing PUBLIC modem)
