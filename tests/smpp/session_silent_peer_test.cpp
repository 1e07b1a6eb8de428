// A submission's wait on an SMSC that falls silent: the reader probes it with enquire_link once
// a quarter of CommandTimeout passed without a word, gives the link up when the silence reaches
// CommandTimeout, and stops waiting for a submission the SMSC lost when it answers a probe.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "session_peer.h"
#include "smpp/link_io.h"
#include "smpp/reader.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::HeaderOf;
using testpeer::SocketPair;

TEST(SilentPeerTest, ASilentSmscIsProbedThenGivenUpOrTheLostSubmissionGivenUp) {
    testing::TempDir home;
    testing::ScopedEnv homeEnv{"MSGRELAY_HOME", home.Path()};
    // CommandTimeout 4: a probe after 1 s of silence, the link given up after 4.
    testing::WriteFile(home / "SMSGW.INI", "[SMSGW]\r\n[SMPP - tx]\r\nCommandTimeout=4\r\n");

    struct Case {
        const char* what;
        bool answersProbe;  // the SMSC is back: it answers the enquire_link, not the submission
        int linkError;
        bool linkUp;
    };
    const Case cases[] = {
        {"dead", false, 1, false},
        {"back without the submission", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        std::optional<Bytes> probe;
        std::thread smsc([&] {
            probe = pair.Read(3000);
            if (probe && c.answersProbe) {
                pair.Write(EncodeHeaderOnly(command::kEnquireLinkResp, 0,
                                            HeaderOf(*probe).sequence_number));
            }
        });
        std::vector<uint8_t> response;
        int linkError = 0;
        // Waiting for the response to submit_sm 9, which the SMSC never sends.
        EXPECT_EQ(WaitForResponseSMPP(pair.link(), "SMPP - tx", {command::kSubmitSm, 9}, response,
                                      10, ReaderMode::kClient, "", &linkError),
                  0);
        smsc.join();
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(HeaderOf(*probe).command_id, command::kEnquireLink);
        EXPECT_EQ(linkError, c.linkError);
        EXPECT_EQ(CheckLinkStatus(pair.link()), c.linkUp);
        if (!c.linkUp) {
            // Further probes may have gone out before the link was shut down.
            while (const auto more = pair.Read(1000)) {
                EXPECT_EQ(HeaderOf(*more).command_id, command::kEnquireLink);
            }
            EXPECT_TRUE(pair.PeerSeesEnd());
        }
    }
}

}  // namespace
}  // namespace msgrelay::smpp
