// The library's settings reads: sections and fallbacks, flags and numbers, and the batch cache
// that must never serve a value from before an edit of SMSGW.INI.
#include "smpp/settings_access.h"

#include <gtest/gtest.h>

#include "acctstore/acctstore.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;
using msgrelay::testing::WriteFile;

class SettingsAccessTest : public ::testing::Test {
protected:
    void Write(const std::string& text) { WriteFile(home_ / "SMSGW.INI", text); }

    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
};

TEST_F(SettingsAccessTest, RouteValueFallsBackToSmppSectionThenDefault) {
    Write("[SMPP]\r\nSourceTON=3\r\nDestTON=4\r\n[SMPP - a]\r\nSourceTON=\r\nDestTON=5\r\n");
    EXPECT_EQ(RouteThenSmppSetting("SMPP - a", "SourceTON"), "3");  // empty in the route
    EXPECT_EQ(RouteThenSmppSetting("SMPP - a", "DestTON"), "5");
    EXPECT_EQ(RouteThenSmppSetting("SMPP - a", "BindTON", "0"), "0");
    EXPECT_EQ(RouteSetting("", "DestTON"), "4");                // an empty section is [SMPP]
    EXPECT_EQ(RouteSetting("SMPP - a", "SourceTON", "x"), "");  // present but empty
}

TEST_F(SettingsAccessTest, FlagsAndNumbers) {
    Write("[SMSGW]\r\nA=yes\r\nB=On\r\nC=0\r\nD=\r\n");
    EXPECT_TRUE(GatewayFlag("A"));
    EXPECT_TRUE(GatewayFlag("B"));
    EXPECT_FALSE(GatewayFlag("C", true));
    EXPECT_TRUE(GatewayFlag("D", true));  // empty takes the default
    EXPECT_FALSE(GatewayFlag("Missing"));
    EXPECT_EQ(ParseDecimal(" 120s"), 120);
    EXPECT_EQ(ParseDecimal("-5"), -5);
    EXPECT_EQ(ParseDecimal("x1"), std::nullopt);
    EXPECT_EQ(ParseHex("0x1F"), 0x1Fu);
    EXPECT_EQ(ParseHex("f5"), 0xF5u);
    EXPECT_EQ(ParseHex(""), std::nullopt);
}

TEST_F(SettingsAccessTest, BatchesServeCachedValuesUntilTheFileChanges) {
    Write("[SMPP]\r\nWindowSize=10\r\n");
    {
        SettingsBatch batch;
        EXPECT_EQ(RouteSetting("", "WindowSize"), "10");
        EXPECT_EQ(RouteSetting("", "Absent", "d"), "d");
    }
    // Edited through acctstore and by hand: the next batch sees each edit.
    ASSERT_NE(SMSIniWriteProfileString("SMPP", "WindowSize", "20"), 0);
    {
        SettingsBatch batch;
        EXPECT_EQ(RouteSetting("", "WindowSize"), "20");
    }
    Write("[SMPP]\r\nWindowSize=30\r\nAbsent=now\r\n");
    {
        SettingsBatch batch;
        SettingsBatch nested;
        EXPECT_EQ(RouteSetting("", "WindowSize"), "30");
        EXPECT_EQ(RouteSetting("", "Absent", "d"), "now");
    }
}

}  // namespace
}  // namespace msgrelay::smpp
