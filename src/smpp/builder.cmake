# Building outbound PDUs: data coding classes and charset tables, the [SMPPOptions] definitions,
# submit_sm / data_sm for SMSC routes and deliver_sm for the server's clients.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/data_coding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/charset_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/build_addressing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/build_body.cpp
    ${CMAKE_CURRENT_LIST_DIR}/build_extras.cpp
    ${CMAKE_CURRENT_LIST_DIR}/user_message_reference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/submit_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/build_deliver.cpp)
