// A broken PDU stream from the SMSC drops the link at once: the calls of a sending link
// (enquire_link, submit) have no link error to report it through, so the library shuts the
// socket down and every later call finds the link gone.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "session_peer.h"
#include "smpp/client_session.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdulink.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::SocketPair;

Bytes HeaderBytes(uint32_t length, uint32_t id, uint32_t sequence) {
    Bytes bytes = EncodeHeaderOnly(id, 0, sequence);
    bytes[0] = static_cast<uint8_t>(length >> 24);
    bytes[1] = static_cast<uint8_t>(length >> 16);
    bytes[2] = static_cast<uint8_t>(length >> 8);
    bytes[3] = static_cast<uint8_t>(length);
    return bytes;
}

TEST(BrokenStreamTest, ABadHeaderOnASendingLinkIsRefusedAndTheLinkIsDropped) {
    testing::TempDir home;
    testing::ScopedEnv homeEnv{"MSGRELAY_HOME", home.Path()};
    // A short CommandTimeout: a link kept after the bad header would wait for it.
    testing::WriteFile(home / "SMSGW.INI", "[SMSGW]\r\n[SMPP - tx]\r\nCommandTimeout=2\r\n");

    struct Case {
        const char* what;
        Bytes stream;
        uint32_t nackSequence;  // echoed from the bad header
    };
    Bytes huge = HeaderBytes(0x7FFFFFF0, command::kSubmitSmResp, 7);
    huge.resize(huge.size() + 5000, 0);  // and what it announced, as far as it came
    const std::string text = "GARBAGE!GARBAGE!";
    const Case cases[] = {
        {"length 0x7FFFFFF0", huge, 7},
        {"length 8", HeaderBytes(8, command::kSubmitSmResp, 8), 8},
        {"garbage", Bytes(text.begin(), text.end()), 0x41474521},  // "AGE!"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        pair.Write(c.stream);
        // A well-formed answer behind the bad bytes is never read as one.
        pair.Write(EncodeHeaderOnly(command::kEnquireLinkResp, 0, 1));

        EXPECT_EQ(ClientEnquireLink(pair.link(), "SMPP - tx"), PDULINK_LINK_LOST);
        EXPECT_FALSE(CheckLinkStatus(pair.link()));
        EXPECT_EQ(ClientEnquireLink(pair.link(), "SMPP - tx"), PDULINK_LINK_LOST);

        // The SMSC gets the refusal of the length, then the end of the link.
        const auto nack = pair.Read(2000);
        ASSERT_TRUE(nack.has_value());
        EXPECT_EQ(*DecodeHeader(*nack),
                  (PduHeader{16, command::kGenericNack, status::kInvCmdLen, c.nackSequence}));
        EXPECT_FALSE(pair.Read(2000).has_value()) << "the link is still open";
    }
}

}  // namespace
}  // namespace msgrelay::smpp
