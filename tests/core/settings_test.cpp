/*
 * Tests how setting values are parsed and how LoadGlobalSettings fills the settings snapshot from
 * SMSGW.INI, MMSC.INI and SMSGWSHARED.INI, then how SmsIniBatch keeps what a thread reads from
 * SMSGW.INI, and its version stamp, steady for the length of a batch. GatewayHome writes the INI
 * text, points the INI layer at it and reloads; after a direct file write LoadGlobalSettings must
 * run again for the snapshot to change, while INI reads outside a batch see the file at once.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "acctstore/acctstore.h"
#include "core/gateway_home.h"
#include "core/ini.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

TEST(IsTrueSettingTest, FirstCharacterOrWholeWord) {
    struct Case {
        const char* value;
        bool expected;
    };
    // True when the first character is y, Y or 1, or the whole value is true or on in any case;
    // nothing is trimmed, so " Yes" and "On " are false.
    const Case cases[] = {
        {"Yes", true},   {"yes", true},  {"y", true},        {"1", true},    {"10", true},
        {"true", true},  {"TRUE", true}, {"ON", true},       {"on", true},   {"No", false},
        {"0", false},    {"", false},    {"enabled", false}, {"Off", false}, {"truee", false},
        {" Yes", false}, {"On ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTrueSetting(c.value), c.expected) << '"' << c.value << '"';
    }
}

TEST(NumberSettingTest, ReadsLikeAtol) {
    struct Case {
        const char* value;
        long expected;
    };
    // Leading spaces and one sign are allowed and parsing stops at the first non-digit; no digits
    // give 0 and overflow clamps to LONG_MAX or LONG_MIN, as strtol does.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  42", 42},
        {"42abc", 42},
        {"-7", -7},
        {"+8", 8},
        {"- 7", 0},
        {"99999999999999999999999", LONG_MAX},
        {"-99999999999999999999999", LONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseNumberSetting(c.value), c.expected) << '"' << c.value << '"';
    }
}

TEST(HexByteSettingTest, OneOrTwoLeadingHexDigits) {
    EXPECT_EQ(ParseHexByteSetting("4", 0xF5), 0x04);
    EXPECT_EQ(ParseHexByteSetting("F5", 0), 0xF5);
    EXPECT_EQ(ParseHexByteSetting("f5", 0), 0xF5);
    EXPECT_EQ(ParseHexByteSetting("4x", 0xF5), 0x04);
    // Only the first two hex digits count, so "123" gives 0x12; with no leading hex digit the
    // fallback is returned.
    EXPECT_EQ(ParseHexByteSetting("123", 0), 0x12);
    EXPECT_EQ(ParseHexByteSetting("xyz", 0xF5), 0xF5);
    EXPECT_EQ(ParseHexByteSetting("", 0xF5), 0xF5);
}

TEST(LoadGlobalSettingsTest, DefaultsOfAnEmptyFile) {
    GatewayHome home;
    const auto s = Settings();
    EXPECT_FALSE(s->debug);
    EXPECT_EQ(s->debugMaxSizeMiB, 512u);
    EXPECT_EQ(s->defaultMsgLimitPerDay, -1);
    EXPECT_TRUE(s->separateUserQueues);
    EXPECT_EQ(s->maxQDirEntries, 10000);
    EXPECT_EQ(s->maxSmsSegmentLengthText, 160);
    EXPECT_EQ(s->maxSmsSegmentLengthBinary, 140);
    EXPECT_EQ(s->binaryDcs, 0xF5);
    EXPECT_EQ(s->longTextDcs, 0);
    EXPECT_EQ(s->maxRingToneFragmentCount, 6);
    EXPECT_EQ(s->ipModemMaxBytes, 1);
    EXPECT_EQ(s->modemMaxBytesPerSend, 16);
    EXPECT_TRUE(s->useRouteCache);
    EXPECT_TRUE(s->useRouteCacheOnSubmit);
    EXPECT_FALSE(s->useQCache);
    EXPECT_EQ(s->userQueueThreshold, GlobalSettings::kDefaultUserQueueThreshold);
    EXPECT_EQ(s->emailAutoSmilParDurText, "<par dur=\"3s\">");
    EXPECT_EQ(s->emailAutoSmilParDurVideo, "<par dur=\"11s\">");
}

TEST(LoadGlobalSettingsTest, ZeroAndOutOfRangeValuesTakeTheirDefaults) {
    // Too-short segment lengths (20 and 39), zero counts and a zero daily limit fall back to their
    // defaults, while DebugMaxSize=0 is kept.
    GatewayHome home(
        "[SMSGW]\r\nMaxSMSSegmentLengthText=20\r\nMaxSMSSegmentLengthBinary=39\r\n"
        "MaxQDirEntries=0\r\nDebugMaxSize=0\r\nDefaultMsgLimitPerDay=0\r\n"
        "DefaultMsgLimitPerMonth=300\r\nBinaryDCS=4\r\nLongTextDCS=xyz\r\n"
        "UseRouteCache=No\r\nMaxRingToneFragmentCount=0\r\n");
    const auto s = Settings();
    EXPECT_EQ(s->maxSmsSegmentLengthText, 160);
    EXPECT_EQ(s->maxSmsSegmentLengthBinary, 140);
    EXPECT_EQ(s->maxQDirEntries, 10000);
    EXPECT_EQ(s->debugMaxSizeMiB, 0u);  // size rotation off
    EXPECT_EQ(s->defaultMsgLimitPerDay, -1);
    EXPECT_EQ(s->defaultMsgLimitPerMonth, 300);
    // "4" read as a hex byte gives 0x04; the unparsable LongTextDCS keeps its default 0.
    EXPECT_EQ(s->binaryDcs, 0x04);
    EXPECT_EQ(s->longTextDcs, 0);
    EXPECT_FALSE(s->useRouteCache);
    EXPECT_FALSE(s->useRouteCacheOnSubmit);  // follows the effective UseRouteCache
    EXPECT_EQ(s->maxRingToneFragmentCount, 6);
}

TEST(LoadGlobalSettingsTest, MessageIdPrefixPrefersTheSharedVolume) {
    GatewayHome home("[SMSGW]\r\nMessageIDPrefix=GW1\r\n");
    EXPECT_EQ(Settings()->messageIdPrefix, "GW1");
    // The SharedVolume prefix wins over the gateway's own once the settings are reloaded.
    testing::WriteFile(home / "SMSGWSHARED.INI", "[SharedVolume]\r\nMessageIDPrefix=VOL\r\n");
    LoadGlobalSettings();
    EXPECT_EQ(Settings()->messageIdPrefix, "VOL");
}

TEST(LoadGlobalSettingsTest, MmscDurationsFallBackThroughTheCommonOne) {
    // Text and video have no key of their own and take the common EMailAutoSmilParDur, image has
    // its own; each value is wrapped in a par tag.
    GatewayHome home("", "[MMSC]\r\nEMailAutoSmilParDur=7s\r\nEMailAutoSmilParDurImage=2s\r\n");
    const auto s = Settings();
    EXPECT_EQ(s->emailAutoSmilParDurText, "<par dur=\"7s\">");
    EXPECT_EQ(s->emailAutoSmilParDurImage, "<par dur=\"2s\">");
    EXPECT_EQ(s->emailAutoSmilParDurVideo, "<par dur=\"7s\">");
}

TEST(LoadGlobalSettingsTest, AReloadLeavesEarlierSnapshotsIntact) {
    GatewayHome home("[SMSGW]\r\nSMSAccountingURL=http://a.example/one\r\n");
    // A reload replaces the current snapshot but leaves one already held readable with its old
    // values.
    const auto before = Settings();
    home.SetIni("[SMSGW]\r\nSMSAccountingURL=http://a.example/two\r\n");
    EXPECT_EQ(before->smsAccountingUrl, "http://a.example/one");
    EXPECT_EQ(Settings()->smsAccountingUrl, "http://a.example/two");
}

}  // namespace
}  // namespace msgrelay

namespace msgrelay {
namespace {

TEST(SmsIniBatchTest, ABatchKeepsWhatItReadUntilTheNextBatch) {
    testing::GatewayHome home("[Route]\r\nKey=one\r\n");
    {
        // The batch caches each answer for this thread while it lives; the nested batch reuses
        // these answers.
        const SmsIniBatch batch;
        EXPECT_EQ(SmsIniString("Route", "Key"), "one");
        // An edit in the middle of a batch is not seen by it, nor by a batch nested in it...
        testing::WriteFile(home / "SMSGW.INI", "[Route]\r\nKey=second\r\n");
        EXPECT_EQ(SmsIniString("Route", "Key"), "one");
        {
            const SmsIniBatch nested;
            EXPECT_EQ(SmsIniString("Route", "Key"), "one");
        }
        // ...while another thread, outside any batch, reads the file as it is now.
        std::string elsewhere;
        std::thread([&] { elsewhere = SmsIniString("Route", "Key"); }).join();
        EXPECT_EQ(elsewhere, "second");
        // The default and the size are part of the question.
        EXPECT_EQ(SmsIniString("Route", "Missing", "first"), "first");
        EXPECT_EQ(SmsIniString("Route", "Missing", "other"), "other");
    }
    EXPECT_EQ(SmsIniString("Route", "Key"), "second");
    const SmsIniBatch batch;
    EXPECT_EQ(SmsIniString("Route", "Key"), "second");
    // Size 4 leaves room for three characters and the terminator; a different size is a different
    // question, answered as "sec" rather than from the full answer above.
    EXPECT_EQ(SmsIniString("Route", "Key", "", 4), "sec");
}

// The SMPP library and the message-id store judge "has SMSGW.INI changed" by the version
// stamp; inside a batch they must agree with the batch, and see the thread's own writes.
TEST(SmsIniBatchTest, TheVersionStampHoldsForTheBatchButFollowsItsOwnWrites) {
    testing::GatewayHome home("[Route]\r\nKey=one\r\n");
    const unsigned long long original = SMSIniGetVersion();
    unsigned long long edited = 0;
    {
        const SmsIniBatch batch;
        EXPECT_EQ(SMSIniGetVersion(), original);
        testing::WriteFile(home / "SMSGW.INI", "[Route]\r\nKey=second\r\n");
        EXPECT_EQ(SMSIniGetVersion(), original);
        {
            const SmsIniBatch nested;
            EXPECT_EQ(SMSIniGetVersion(), original);
        }
        EXPECT_EQ(SMSIniGetVersion(), original);
        unsigned long long elsewhere = 0;
        std::thread([&] { elsewhere = SMSIniGetVersion(); }).join();
        EXPECT_NE(elsewhere, original);

        ASSERT_NE(SMSIniWriteProfileString("Route", "Other", "three"), 0);
        edited = SMSIniGetVersion();
        // The thread's own write moves its stamp inside the batch, to a value unlike both the
        // original and the one the outside edit gave.
        EXPECT_NE(edited, original);
        EXPECT_NE(edited, elsewhere);
    }
    EXPECT_EQ(SMSIniGetVersion(), edited);
    testing::WriteFile(home / "SMSGW.INI", "[Route]\r\nKey=fourth and longer\r\n");
    // Once the batch is over, an edit to the file changes the stamp straight away.
    EXPECT_NE(SMSIniGetVersion(), edited);
}

}  // namespace
}  // namespace msgrelay
