// Who may deliver through a UCP route's receive port: the addresses of the route's host and
// those of its ReceiveAllowedIPs list, nothing else.
#include <gtest/gtest.h>

#include "routing/links/smsc_receive_server.h"

namespace msgrelay::routing {
namespace {

TEST(UcpReceivePeers, OnlyTheSmscsHostAndTheListedAddressesMayConnect) {
    const std::vector<std::string> allowed = AllowedPeers("127.0.0.1", " 10.0.0.7 ; 2001:db8::5,");
    struct Case {
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},  {"::ffff:127.0.0.1", true},  // the host, also as mapped
        {"10.0.0.7", true},   {"2001:db8::5", true},       // listed
        {"127.0.0.2", false}, {"10.0.0.70", false},        // near misses
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(PeerAllowed(c.peer, allowed), c.allowed);
    }
}

TEST(UcpReceivePeers, WithoutAHostOnlyTheListMayConnect) {
    const std::vector<std::string> allowed = AllowedPeers("", "10.1.1.1");
    EXPECT_TRUE(PeerAllowed("10.1.1.1", allowed));
    EXPECT_FALSE(PeerAllowed("127.0.0.1", allowed));
}

}  // namespace
}  // namespace msgrelay::routing
