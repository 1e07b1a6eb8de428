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

TEST_F(SettingsAccessTest, BatchLookUpsIgnoreCaseButNoOtherDifference) {
    // Names of every length around the eight-byte steps the cache compares in, with neighbours
    // that differ in one byte only (first, middle, last), and a non-ASCII name that must not be
    // folded.
    Write(
        "[SMPP - Route A]\r\nK=1\r\nKx=2\r\nxK=3\r\nKey=4\r\nKez=5\r\nWindow=6\r\n"
        "WindowSz=7\r\nWindowSy=8\r\nWindowSize=9\r\nWindowSizf=10\r\n"
        "SixteenByteName1=11\r\nSixteenByteName2=12\r\nSeventeenByteName=13\r\n"
        "\xC3\x84rger=14\r\nModea=15\r\nModed=16\r\n"
        "[SMPP - Route B]\r\nWindowSize=20\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"SMPP - Route A", "k", "1"},
        {"smpp - route a", "KX", "2"},
        {"SMPP - ROUTE A", "XK", "3"},
        {"Smpp - Route A", "KEY", "4"},
        {"SMPP - Route A", "kez", "5"},
        {"SMPP - Route A", "window", "6"},
        {"SMPP - Route A", "WINDOWSZ", "7"},
        {"SMPP - Route A", "windowsy", "8"},
        {"smpp - ROUTE a", "windowsize", "9"},
        {"SMPP - Route A", "WindowSizF", "10"},
        {"SMPP - Route A", "sixteenbytename1", "11"},
        {"SMPP - Route A", "SIXTEENBYTENAME2", "12"},
        {"SMPP - Route A", "seventeenbytename", "13"},
        {"SMPP - Route A", "\xC3\x84rger", "14"},
        {"SMPP - Route A", "\xC3\xA4rger", "absent"},  // another letter byte-wise
        {"SMPP - Route A", "MODEA", "15"},
        {"SMPP - Route A", "moded", "16"},  // 'e'|'a' == 'e'|'d': no bytes may be merged
        {"SMPP - Route B", "WINDOWSIZE", "20"},
        {"SMPP - Route C", "WindowSize", "absent"},
    };
    // Twice in one batch: the first round fills the caches, the second is served from them.
    SettingsBatch batch;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.section) + "/" + c.key);
            EXPECT_EQ(ReadSetting(c.section, c.key, "absent"), c.value);
        }
    }
}

}  // namespace
}  // namespace msgrelay::smpp
