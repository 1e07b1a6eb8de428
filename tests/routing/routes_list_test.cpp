// The route list of [SMSGW], route ids, their sections and display names, and the check of a
// route named by a submitter.
#include "routing/route_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/debug_log.h"
#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// Each id's prefix picks the link type, case-insensitively, as "smpp - lower:1" shows. An id with
// no known prefix, such as "COM3", is a GSM modem whose host is the whole id. A suffix that cannot
// be a port leaves the host split off but gives port 0.
TEST(RouteIdTest, LinkTypeAndAddressComeFromThePrefix) {
    struct Case {
        const char* id;
        LinkType type;
        const char* host;
        unsigned port;
    } const cases[] = {
        {"SMPP - smsc.example:2775", LinkType::kSmpp, "smsc.example", 2775},
        {"UCP - 10.0.0.1:5000", LinkType::kUcp, "10.0.0.1", 5000},
        {"CIMD - h:9971", LinkType::kCimd, "h", 9971},
        {"HTTP - qorsmslocal:8800", LinkType::kHttp, "qorsmslocal", 8800},
        {"IPModem - 192.168.1.9:23", LinkType::kIpModem, "192.168.1.9", 23},
        {"SDKLink - app", LinkType::kSdkLink, "app", 0},
        {"smpp - lower:1", LinkType::kSmpp, "lower", 1},
        {"COM3", LinkType::kGsmModem, "COM3", 0},
        {"SMPP - h:99999", LinkType::kSmpp, "h", 0},  // not a port
    };
    // Each row is checked through both LinkTypeOf and SplitRouteAddress, with the id streamed so
    // that a failure names its row.
    for (const auto& c : cases) {
        EXPECT_EQ(LinkTypeOf(c.id), c.type) << c.id;
        const RouteAddress address = SplitRouteAddress(c.id);
        EXPECT_EQ(address.host, c.host) << c.id;
        EXPECT_EQ(address.port, c.port) << c.id;
    }
}

// An id with no link prefix of its own, like "COM3" or "SDKLink - app", gets "Modem - " in front
// for its section.
TEST(RouteIdTest, SectionNamesAndBack) {
    // COM3 and "Modem - COM3" are one route with one section.
    EXPECT_EQ(RouteSectionOf("COM3"), "Modem - COM3");
    EXPECT_EQ(RouteSectionOf("Modem - COM3"), "Modem - COM3");
    EXPECT_TRUE(SameRouteId("COM3", "modem - com3"));
    EXPECT_FALSE(SameRouteId("SMPP - h:27", "SMPP - h:2775"));
    EXPECT_EQ(RouteSectionOf("SDKLink - app"), "Modem - SDKLink - app");
    // Square brackets are escaped as \x5B and \x5D in the section name, and RouteIdFromSection
    // undoes both the escape and the "Modem - " prefix.
    EXPECT_EQ(RouteSectionOf("SMPP - [::1]:2775"), "SMPP - \\x5B::1\\x5D:2775");
    EXPECT_EQ(RouteIdFromSection("SMPP - \\x5B::1\\x5D:2775"), "SMPP - [::1]:2775");
    EXPECT_EQ(RouteIdFromSection("Modem - COM3"), "COM3");
    EXPECT_EQ(RouteIdFromSection("Modem - SDKLink - app"), "SDKLink - app");
}

// Modem4 is absent, so the list stops after Modem3 and "SMPP - after-gap:1" gets no number, name
// or section.
TEST(RouteListTest, ListNumbersSectionsAndNames) {
    GatewayHome home(
        "[SMSGW]\nModem1=SMPP - a:1\nModem2=Modem - COM3\nModem3=SMPP - [::1]:2775\n"
        "Modem5=SMPP - after-gap:1\n"
        "[SMPP - a:1]\nRouteName=Alpha\n"
        "[Modem - COM3]\nRouteName=Modem Three\n"
        "[SMPP - \\x5B::1\\x5D:2775]\nRouteName=Bracketed\n");
    EXPECT_EQ(ListRoutes(),
              (std::vector<std::string>{"SMPP - a:1", "Modem - COM3", "SMPP - [::1]:2775"}));
    // RouteNumber compares ids case-insensitively and takes the short "COM3" for "Modem - COM3".
    EXPECT_EQ(RouteNumber("smpp - A:1"), 1u);
    EXPECT_EQ(RouteNumber("COM3"), 2u);
    EXPECT_EQ(RouteNumber("SMPP - after-gap:1"), std::nullopt);

    EXPECT_EQ(RouteNameOrId("SMPP - a:1"), "Alpha");
    EXPECT_EQ(RouteNameOrId("COM3"), "Modem Three");
    EXPECT_EQ(RouteNameOrId("SMPP - [::1]:2775"), "Bracketed");
    // With no route section to read, RouteNameOrId falls back to the id itself.
    EXPECT_EQ(RouteNameOrId("SMPP - after-gap:1"), "SMPP - after-gap:1");

    EXPECT_TRUE(IsRouteSection("modem - com3"));
    EXPECT_TRUE(IsRouteSection("SMPP - \\x5B::1\\x5D:2775"));
    EXPECT_FALSE(IsRouteSection("SMPP - after-gap:1"));
    EXPECT_FALSE(IsRouteSection("SMSGW"));
}

// The debug log is reopened and deleted before each test, so Log() holds only that test's lines;
// Debug=Yes in the ini is what makes ValidateSMSCRoute write them.
class ValidateRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReopenDebugLogForTesting();
        unlink((home_ / "SMSDEBUG.LOG").c_str());
    }
    void TearDown() override { ReopenDebugLogForTesting(); }
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    GatewayHome home_{
        "[SMSGW]\nDebug=Yes\nModem1=SMPP - a:1\nModem2=COM3\n"
        "[SMPP - a:1]\nRouteName=Alpha\n"};
};

// Both ids and RouteNames validate regardless of case, as do both forms of the modem id, and a
// success writes nothing to the log.
TEST_F(ValidateRouteTest, IdsAndRouteNamesValidate) {
    for (const char* name :
         {"SMPP - a:1", "smpp - a:1", "Alpha", "ALPHA", "COM3", "Modem - COM3"}) {
        EXPECT_TRUE(ValidateSMSCRoute(name)) << name;
    }
    EXPECT_EQ(Log(), "");
}

// An empty name fails without a log line, while an unknown one is logged together with the name.
TEST_F(ValidateRouteTest, UnknownNamesAreLoggedAndEmptyIsSilent) {
    EXPECT_FALSE(ValidateSMSCRoute(""));
    EXPECT_EQ(Log(), "");
    EXPECT_FALSE(ValidateSMSCRoute("SMPP - a:12"));  // whole ids only
    EXPECT_NE(Log().find("ValidateSMSCRoute:  Unknown smscRoute=SMPP - a:12\r\n"),
              std::string::npos)
        << Log();
}

// Only the "~~invalid~~" marker returns true; it alone sets the out flag to 1 and is logged, while
// a real id leaves the flag at 0.
TEST_F(ValidateRouteTest, TheInvalidMarkerMeansNoRoute) {
    int noOtherRoute = 0;
    EXPECT_FALSE(CheckInvalidRoute("SMPP - a:1", &noOtherRoute));
    EXPECT_EQ(noOtherRoute, 0);
    EXPECT_TRUE(CheckInvalidRoute("~~invalid~~", &noOtherRoute));
    EXPECT_EQ(noOtherRoute, 1);
    EXPECT_NE(Log().find("CheckInvalidRoute:  ~~invalid~~"), std::string::npos) << Log();
}

}  // namespace
}  // namespace msgrelay
