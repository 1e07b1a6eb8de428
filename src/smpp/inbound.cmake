# Inbound message PDUs and receipts on SMSC links, and client submissions to the server.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/inbound_fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inbound_body.cpp
    ${CMAKE_CURRENT_LIST_DIR}/receipt_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inbound_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_submission.cpp)
