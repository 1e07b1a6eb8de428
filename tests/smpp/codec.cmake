# tests: msgrelay_add_test(smpp_codec_tests SOURCES ... LIBS pdulink_core)
