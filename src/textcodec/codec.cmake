# The conversions: GSM tables and septet text (text_codec.cpp), UTF-8 <-> UTF-16 (utf.cpp),
# 7-bit packing (packing.cpp), code pages and charset names (code_pages.cpp).
target_sources(textcodec PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/utf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/packing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_pages.cpp)
