/*
 * Tests the per-route status files kept in the gateway home. RouteStatusFileName turns a route
 * name and kind into a file name or refuses it. SetRouteError writes the error text to that file,
 * or deletes the file for empty text, and RouteIsUp and GetRouteError read it back. Lookups ignore
 * letter case, and MMS routes get files of their own.
 */
#include "store/route_status.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::GatewayHome;
using testing::ReadFile;

TEST(RouteStatusFileNameTest, SeparatorsBecomeDashesAndMmsRoutesArePrefixed) {
    struct Case {
        const char* route;
        RouteKind kind;
        std::optional<std::string> name;
    };
    // Colons, slashes and backslashes become dashes, and MMS names gain a MMSCROUTE-- prefix;
    // empty names, names starting with a dot and names holding a newline get no file name.
    const Case cases[] = {
        {"SMPP - smsc.example:2775", RouteKind::kSms, "SMPP - smsc.example-2775.ERR"},
        {"HTTP - a/b\\c:80", RouteKind::kSms, "HTTP - a-b-c-80.ERR"},
        {"COM3", RouteKind::kSms, "COM3.ERR"},
        {"IPModem - 10.0.0.1:23", RouteKind::kMms, "MMSCROUTE--IPModem - 10.0.0.1-23.ERR"},
        {"", RouteKind::kSms, std::nullopt},
        {".hidden", RouteKind::kSms, std::nullopt},
        {"../x", RouteKind::kSms, std::nullopt},
        {"bad\nname", RouteKind::kSms, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteStatusFileName(c.route, c.kind), c.name) << c.route;
    }
}

TEST(RouteStatusTest, ErrorRoundTripAndClearing) {
    GatewayHome home;
    const std::string route = "SMPP - smsc.example:2775";
    const std::string file = home / "SMPP - smsc.example-2775.ERR";
    const std::string text =
        "SMPP Failure -- Unable to connect to SMPP server at smsc.example:2775";

    // No status file exists yet, so the route counts as up with no error text.
    EXPECT_TRUE(RouteIsUp(route));
    EXPECT_EQ(GetRouteError(route), "");

    ASSERT_TRUE(SetRouteError(route, text));
    // The file holds the text exactly, with no line end added.
    EXPECT_EQ(ReadFile(file), text);
    EXPECT_EQ(testing::FileMode(file), 0640);
    EXPECT_FALSE(RouteIsUp(route));
    EXPECT_EQ(GetRouteError(route), text);
    // A backup route may spell its primary in another case.
    EXPECT_EQ(GetRouteError("smpp - SMSC.example:2775"), text);
    // The MMS route of the same name is a different status.
    EXPECT_TRUE(RouteIsUp(route, RouteKind::kMms));

    ASSERT_TRUE(SetRouteError(route, "second error"));
    EXPECT_EQ(GetRouteError(route), "second error");

    // Empty text clears the status by deleting the file rather than leaving an empty one.
    ASSERT_TRUE(SetRouteError(route, ""));
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(RouteIsUp(route));
    EXPECT_EQ(GetRouteError(route), "");
    EXPECT_TRUE(SetRouteError(route, ""));  // clearing a clear route is fine
}

TEST(RouteStatusTest, ClearingRemovesEverySpelling) {
    GatewayHome home;
    testing::WriteFile(home / "smpp - hub-1.ERR", "old");
    testing::WriteFile(home / "SMPP - HUB-1.ERR", "older");
    // Both stored spellings match the route once its colon becomes a dash and case is ignored, so
    // clearing must remove each of them.
    EXPECT_FALSE(RouteIsUp("SMPP - hub:1"));
    ASSERT_TRUE(SetRouteError("SMPP - hub:1", ""));
    EXPECT_TRUE(RouteIsUp("SMPP - hub:1"));
    EXPECT_FALSE(Exists(home / "smpp - hub-1.ERR"));
    EXPECT_FALSE(Exists(home / "SMPP - HUB-1.ERR"));
}

TEST(RouteStatusTest, MmsRouteStatusIsItsOwnFile) {
    GatewayHome home;
    ASSERT_TRUE(SetRouteError("IPModem - m:1", "Modem Failure -- no answer", RouteKind::kMms));
    EXPECT_EQ(ReadFile(home / "MMSCROUTE--IPModem - m-1.ERR"), "Modem Failure -- no answer");
    EXPECT_FALSE(RouteIsUp("IPModem - m:1", RouteKind::kMms));
    EXPECT_TRUE(RouteIsUp("IPModem - m:1", RouteKind::kSms));
}

TEST(RouteStatusTest, ReadBackStopsAt250Bytes) {
    GatewayHome home;
    const std::string longText(300, 'e');
    ASSERT_TRUE(SetRouteError("r", longText));
    EXPECT_EQ(ReadFile(home / "r.ERR"), longText);  // written whole
    // GetRouteError returns only the first 250 bytes even though the file holds all 300.
    EXPECT_EQ(GetRouteError("r"), longText.substr(0, 250));
}

TEST(RouteStatusTest, UnusableRouteNamesWriteNothing) {
    GatewayHome home;
    // Names that get no file name make SetRouteError return false without writing anything.
    EXPECT_FALSE(SetRouteError(".hidden", "x"));
    EXPECT_FALSE(SetRouteError("", "x"));
    EXPECT_FALSE(Exists(home / ".hidden.ERR"));
    EXPECT_FALSE(Exists(home / ".ERR"));
    EXPECT_TRUE(RouteIsUp(".hidden"));
}

}  // namespace
}  // namespace msgrelay
