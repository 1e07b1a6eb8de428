// Route status files and the backup test of a primary route.
#include "routing/route_backup.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"
#include "store/route_status.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

TEST(RouteStatusTest, SetAndClear) {
    GatewayHome home("[SMSGW]\nModem1=SMPP - h:2775\n");
    ASSERT_TRUE(SetRouteStatus("SMPP - h:2775", "Connect failed"));
    EXPECT_EQ(testing::ReadFile(home / "SMPP - h-2775.ERR"), "Connect failed");
    ASSERT_TRUE(SetRouteStatus("SMPP - h:2775", ""));
    EXPECT_FALSE(testing::Exists(home / "SMPP - h-2775.ERR"));
}

TEST(PrimaryRouteFailedTest, APrimaryNamedByRouteNameFailsWhenAllItsRoutesHave) {
    // Two primaries share the RouteName "Hub"; the backup carries it too but is passed over.
    GatewayHome home(
        "[SMSGW]\nModem1=SMPP - p1:1\nModem2=SMPP - p2:1\nModem3=SMPP - bk:1\nModem4=COM3\n"
        "[SMPP - p1:1]\nRouteName=Hub\n[SMPP - p2:1]\nRouteName=hub\n"
        "[SMPP - bk:1]\nRouteName=Hub\nBackupForRoute=Hub\n");
    EXPECT_FALSE(PrimaryRouteFailed("Hub"));
    SetRouteStatus("SMPP - p1:1", "down");
    EXPECT_FALSE(PrimaryRouteFailed("Hub"));
    SetRouteStatus("SMPP - p2:1", "down too");
    EXPECT_TRUE(PrimaryRouteFailed("Hub"));
    // The backup's own status plays no part.
    SetRouteStatus("SMPP - p2:1", "");
    SetRouteStatus("SMPP - bk:1", "backup down");
    EXPECT_FALSE(PrimaryRouteFailed("Hub"));
}

TEST(PrimaryRouteFailedTest, ARouteIdDecidesAlone) {
    GatewayHome home(
        "[SMSGW]\nModem1=SMPP - p1:1\nModem2=COM3\nModem3=SMPP - p2:1\n"
        "[SMPP - p1:1]\nRouteName=COM3\n[SMPP - p2:1]\nRouteName=Other\n");
    SetRouteStatus("SMPP - p1:1", "down");
    // p1 carries the RouteName COM3 and is down, but the route whose id is COM3 is up.
    EXPECT_FALSE(PrimaryRouteFailed("COM3"));
    SetRouteStatus("COM3", "no modem");
    EXPECT_TRUE(PrimaryRouteFailed("Modem - COM3"));
    EXPECT_TRUE(PrimaryRouteFailed("smpp - P1:1"));
    // A name that matches no route never counts as failed; an empty status file is healthy.
    EXPECT_FALSE(PrimaryRouteFailed("Nowhere"));
    EXPECT_FALSE(PrimaryRouteFailed(""));
    testing::WriteFile(home / "SMPP - p2-1.ERR", "");
    EXPECT_FALSE(PrimaryRouteFailed("SMPP - p2:1"));
}

}  // namespace
}  // namespace msgrelay
