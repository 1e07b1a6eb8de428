# Building outbound PDUs: data coding classes and charset tables, the [SMPPOptions] definitions,
# submit_sm / data_sm for SMSC routes and deliver_sm for the server's clients.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/data_coding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smpp_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/submit_builder.cpp)
