# The PDU codec: tables, encode/decode, TLV helpers, the stream framer and the debug views.
target_sources(pdulink_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/pdu_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pdu_tlv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pdu_codec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pdu_framer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pdu_describe.cpp)
