msgrelay_add_test(smpp_codec_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/codec_vectors_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/codec_malformed_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/codec_framer_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/codec_tlv_describe_test.cpp
    LIBS pdulink_core)
