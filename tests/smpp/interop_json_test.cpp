// ParseFlatJson, the reader of the peers' report lines that the interop tests rely on: a
// misread line would make those tests pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include "support/node_peer.h"

namespace msgrelay::testing {
namespace {

TEST(ParseFlatJson, ReadsStringsNumbersAndLiterals) {
    auto fields = ParseFlatJson(
        R"({"pdu":"submit_sm","sequence":12,"status":0,"short_message":"","ok":true,"x":null})");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->size(), 6u);
    EXPECT_EQ((*fields)["pdu"], "submit_sm");
    EXPECT_EQ((*fields)["sequence"], "12");
    EXPECT_EQ((*fields)["status"], "0");
    EXPECT_EQ((*fields)["short_message"], "");
    EXPECT_EQ((*fields)["ok"], "true");
    EXPECT_EQ((*fields)["x"], "null");
}

TEST(ParseFlatJson, UnescapesStringsAndKeepsSeparatorsInsideThem) {
    // A value holding what looks like another field must not be split or leak a key.
    auto fields = ParseFlatJson(R"({"text":"a\",\"port\":1,\\\n\u00e9\u20ac","port":2})");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)["text"], "a\",\"port\":1,\\\n\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ((*fields)["port"], "2");
}

TEST(ParseFlatJson, AcceptsSpacesAndTheEmptyObject) {
    auto fields = ParseFlatJson(R"( { "port" : 4242 , "a" : "b" } )");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)["port"], "4242");
    EXPECT_EQ((*fields)["a"], "b");
    auto empty = ParseFlatJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ParseFlatJson, RefusesWhatIsNotOneFlatObject) {
    for (const char* line : {"", "port 1", "[1]", R"({"a":1)", R"({"a":"b)", R"({"a":})",
                             R"({"a" 1})", R"({"a":1,})", R"({"a":{"b":1}})", R"({"a":[1]})",
                             R"({"a":1} x)", R"({a:1})", R"({"a":"\q"})", R"({"a":"\u12"})"}) {
        EXPECT_FALSE(ParseFlatJson(line)) << line;
    }
}

}  // namespace
}  // namespace msgrelay::testing
