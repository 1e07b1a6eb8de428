#include "servers/smpp/marker_files.h"

#include <gtest/gtest.h>

#include "acctstore/acctstore.h"
#include "smpp/pdulink.h"
#include "support/test_support.h"

namespace msgrelay::smppsrv {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(MarkerFiles, NamesCarryAddressPortModeAndAccount) {
    EXPECT_EQ(MarkerFileName("10.0.0.7", 40123, 'T', "alice"), "10.0.0.7-40123-T-alice.FLG");
    EXPECT_EQ(MarkerFileName("10.0.0.7", 1, 'R', ""), std::nullopt);
    EXPECT_EQ(MarkerFileName("10.0.0.7", 1, 'R', "../x"), std::nullopt);
    EXPECT_EQ(BindMode(PDULINK_BIND_TRANSMITTER), 'S');
    EXPECT_EQ(BindMode(PDULINK_BIND_RECEIVER), 'R');
    EXPECT_EQ(BindMode(PDULINK_BIND_TRANSCEIVER), 'T');
}

// A marker counts while its holder holds its lock, not while the file merely exists: a file
// left behind by a gateway that died is found stale and removed, a held one is never removed.
TEST(MarkerFiles, OnlyHeldMarkersAreActive) {
    TempDir home;
    const ScopedEnv env("MSGRELAY_HOME", home.Path());
    WriteFile(ActiveUsersDirectory() + "10.0.0.9-5000-S-ghost.FLG", "");
    {
        const ActiveUserMarker marker = ActiveUserMarker::Create("10.0.0.7", 40123, 'T', "alice");
        ASSERT_TRUE(marker.Held());
        const std::vector<ActiveUser> users = ListActiveUsers();
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].account, "alice");
        EXPECT_EQ(users[0].mode, 'T');
        EXPECT_FALSE(testing::Exists(ActiveUsersDirectory() + "10.0.0.9-5000-S-ghost.FLG"));
        // Probing from elsewhere never removes a held marker.
        RemoveStaleMarkers();
        EXPECT_TRUE(testing::Exists(marker.Path()));
    }
    EXPECT_TRUE(ListActiveUsers().empty());
}

}  // namespace
}  // namespace msgrelay::smppsrv
