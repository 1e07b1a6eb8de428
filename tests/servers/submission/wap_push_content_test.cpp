// WAP Push submissions as queued content: parameters never add headers of their own, and the
// documents the gateway writes for them keep every value as it was given.
#include "servers/submission/wap_push_content.h"

#include <gtest/gtest.h>

namespace msgrelay::submission {
namespace {

std::string Octets(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(WapPushContentTest, ParametersStayInsideTheirOwnFields) {
    WapPushParameters push;
    push.kind = WapPushParameters::Kind::kIndication;
    push.href = "http://example.com/?q=\"<b>\"";
    push.initiatorUri = "http://push.example.org/\r\nX-Injected: 1";
    std::string error;
    const auto content = BuildWapPushContent(push, "a </indication> b", {}, &error);
    ASSERT_TRUE(content) << error;
    EXPECT_EQ(content->udhHex, "0605040B8423F0");
    const std::string pdu = Octets(content->dataHex);
    EXPECT_NE(pdu.find("push.example.org/"), std::string::npos);
    EXPECT_EQ(pdu.find("X-Injected"), std::string::npos);
    // The href and the text reach the document whole: markup in the text is text (its "<" and
    // ">" as entities), not an end of the indication.
    EXPECT_NE(pdu.find("example.com/?q=\"<b>\""), std::string::npos);
    EXPECT_NE(pdu.find(std::string("\x02\x3C\x03/indication\x00\x02\x3E\x03 b\x00\x01\x01", 23)),
              std::string::npos);
}

}  // namespace
}  // namespace msgrelay::submission
