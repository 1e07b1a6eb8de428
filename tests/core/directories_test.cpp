/*
 * Checks how the gateway builds directory paths from the program-data directory and SMSGW.INI
 * keys: defaults and configured values, per-user paths, queue directories chosen by route, user,
 * file count and send time, INI section names for routes, and directory-tree creation. Each test's
 * GatewayHome points MSGRELAY_HOME at a fresh temporary directory, writes the given INI text and
 * reloads the settings, so each builder here resolves against that directory. The expected
 * directory paths all end in one slash, whether or not the configured value did.
 */
#include "core/directories.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

TEST(DirectoriesTest, DefaultsLieUnderTheProgramDataDirectory) {
    // With an empty SMSGW.INI each key takes its default name under the home; the user builders
    // return optionals, dereferenced here because "alice" is an accepted name.
    GatewayHome home;
    EXPECT_EQ(ProgramDataDirectory(), home.Path());
    EXPECT_EQ(QueueDirectory(), home / "Q/");
    EXPECT_EQ(InboundSmsDirectory(), home / "SMS-IN/");
    EXPECT_EQ(MessageIdTrackingDirectory(), home / "SMPPData/");
    EXPECT_EQ(*UserDirectory(), home / "USERS/");
    EXPECT_EQ(*UserDirectory("alice"), home / "USERS/alice/");
    EXPECT_EQ(*UserQueueDirectory("alice"), home / "USERS/alice/Q/");
    EXPECT_EQ(*UserLogDirectory("alice"), home / "USERS/alice/");
    // The builders that create their directory did so; the others did not.
    EXPECT_EQ(StatsDirectory(), home / "STATS/");
    EXPECT_TRUE(testing::Exists(home / "SMPPData"));
    EXPECT_TRUE(testing::Exists(home / "STATS"));
    EXPECT_FALSE(testing::Exists(home / "Q"));
}

TEST(DirectoriesTest, ConfiguredPathsWithAndWithoutTrailingSlashAgree) {
    testing::TempDir elsewhere;
    const std::string queue = elsewhere / "queue";
    // The same absolute path, with and without a trailing slash, must give one result with a
    // single slash.
    for (const std::string& value : {queue, queue + "/"}) {
        GatewayHome home("[SMSGW]\r\nQDir=" + value + "\r\nSmsInDir=inbound\r\n");
        EXPECT_EQ(QueueDirectory(), queue + "/");
        EXPECT_EQ(InboundSmsDirectory(), home / "inbound/");  // relative: under the data dir
    }
}

TEST(DirectoriesTest, UserDirectoriesFollowTheirKeys) {
    GatewayHome home("[SMSGW]\r\nUsersQDir=uq\r\nUsersLogDir=ul/\r\n");
    EXPECT_EQ(*UserQueueDirectory("bob"), home / "uq/bob/Q/");
    EXPECT_EQ(*UserLogDirectory("bob"), home / "ul/bob/");
}

TEST(DirectoriesTest, NamesThatCouldLeaveTheirDirectoryGiveNoPath) {
    GatewayHome home;
    // Each rejected name is or starts with a dot, holds a forward or back slash, or holds a
    // control character such as a tab; the optional builders return nothing for these.
    for (const char* name : {"..", ".", "../etc", "a/b", "a\\b", ".hidden", "tab\there"}) {
        EXPECT_FALSE(IsSafePathComponent(name)) << name;
        EXPECT_FALSE(UserDirectory(name).has_value()) << name;
        EXPECT_FALSE(UserQueueDirectory(name).has_value()) << name;
    }
    for (const char* name : {"alice", "bob.smith", "a b", "x@y", "-dash"}) {
        EXPECT_TRUE(IsSafePathComponent(name)) << name;
    }
}

// The cases fix the layout under Q/: a route queue is RT_-_<route>_-_<user>/ with ':', '/' and '\'
// in the route turned into '-'. A localuser: route or an unrecognised one falls back to the user's
// folder, or to Q/ without a user. A count above MaxQDirEntries (10000 by default) adds ###NNNN,
// the count divided by that limit: 10001 gives 0001, 20000 and 25000 give 0002, and 10000 is not
// above it yet.
TEST(GetQueueDirectoryTest, RouteUserAndOverflowLevels) {
    GatewayHome home;
    const std::string q = home / "Q/";
    struct Case {
        const char* route;
        const char* user;
        unsigned long files;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", 0, q},
        {"localuser:bob", "", 5, q},
        {"SMPP - hub", "", 5, q + "RT_-_SMPP - hub_-_/"},
        {"SMPP - hub", "alice", 5, q + "RT_-_SMPP - hub_-_alice/"},
        {"SMPP - hub", "alice", 25000, q + "RT_-_SMPP - hub_-_alice###0002/"},
        {"SMPP - h:2775", "", 0, q + "RT_-_SMPP - h-2775_-_/"},
        {"HTTP - a/b\\c", "", 0, q + "RT_-_HTTP - a-b-c_-_/"},
        {"~~invalid~~", "carol", 0, q + "carol/"},
        {"localuser:bob", "carol", 0, q + "carol/"},
        {"", "", 10000, q},                // not beyond MaxQDirEntries yet
        {"", "", 10001, q + "###0001/"},
        {"", "dave", 20000, q + "dave###0002/"},
    };
    for (const auto& c : cases) {
        const auto path = GetQueueDirectory(c.route, c.user, c.files);
        // ASSERT stops at the first missing path, since the next line dereferences the optional.
        ASSERT_TRUE(path.has_value()) << c.route << " / " << c.user;
        EXPECT_EQ(*path, c.expected) << c.route << " / " << c.user << " / " << c.files;
    }
}

TEST(GetQueueDirectoryTest, RouteQueuesCanBeTurnedOff) {
    GatewayHome home("[SMSGW]\r\nUseRouteQueues=No\r\n");
    EXPECT_EQ(*GetQueueDirectory("SMPP - hub", "alice", 0), home / "Q/alice/");
}

TEST(GetQueueDirectoryTest, UnsafeUserNamesGiveNoDirectory) {
    GatewayHome home;
    // "/" becomes "-", so ".." alone is what could escape, and a leading "." would hide the
    // directory from every queue scan.
    EXPECT_FALSE(GetQueueDirectory("", "..", 0).has_value());
    EXPECT_FALSE(GetQueueDirectory("", ".alice", 0).has_value());
    EXPECT_FALSE(GetQueueDirectory("", "../x", 0).has_value());
    EXPECT_EQ(GetQueueDirectory("", "a/../x", 0), home / "Q/a-..-x/");
}

// Builds the local time `minutes` from now as a SendTime, turning tm's years since 1900 and
// zero-based month into calendar values.
SendTime Shifted(int minutes) {
    const std::time_t when = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&when, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

TEST(GetQueueDirectoryTest, FutureSendTimesGoToTheDelayQueue) {
    GatewayHome home;
    const SendTime past = Shifted(-1);
    EXPECT_EQ(*GetQueueDirectory("", "", 0, &past), home / "Q/");

    const SendTime future = Shifted(2);
    char expected[64];
    snprintf(expected, sizeof expected, "Q/DELAYQ/%04d%02d%02d/%02d%02d/", future.year,
             future.month, future.day, future.hour, future.minute);
    EXPECT_EQ(*GetQueueDirectory("", "", 0, &future), home / expected);
    // Unlike Q/ itself, a delay folder is created as soon as its path is built.
    EXPECT_TRUE(testing::Exists(home / expected));
    EXPECT_EQ(*GetQueueDirectory("SMPP - hub", "", 0, &future),
              home / (std::string(expected) + "RT_-_SMPP - hub_-_/"));
}

// SMPP, HTTP, UCP, CIMD and IPModem routes (smpp in lower case too) keep their name as the
// section; any other route gets "Modem - " in front. Square brackets, which delimit INI section
// headers, are written as the escapes shown, and RouteDisplayName undoes only those escapes.
TEST(RouteSectionNameTest, PrefixesAndBracketEscapes) {
    struct Case {
        const char* route;
        const char* section;
    };
    const Case cases[] = {
        {"SMPP - hub:2775", "SMPP - hub:2775"},
        {"smpp - hub", "smpp - hub"},
        {"HTTP - api", "HTTP - api"},
        {"UCP - x", "UCP - x"},
        {"CIMD - x", "CIMD - x"},
        {"IPModem - 10.0.0.1:23", "IPModem - 10.0.0.1:23"},
        {"COM3", "Modem - COM3"},
        {"SDKLink - x", "Modem - SDKLink - x"},
        {"Modem [1]", "Modem - Modem \\x5B1\\x5D"},
        {"[x]]", "Modem - \\x5Bx\\x5D\\x5D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RouteSectionName(c.route), c.section) << c.route;
    }
    EXPECT_EQ(RouteDisplayName("Modem - Modem \\x5B1\\x5D"), "Modem - Modem [1]");
    EXPECT_EQ(RouteDisplayName("SMPP - [a]"), "SMPP - [a]");
}

TEST(RouteSectionNameTest, AnEscapedSectionReadsBackThroughTheIni) {
    GatewayHome home;
    const std::string section = RouteSectionName("Modem [2]");
    ASSERT_NE(SMSIniWriteProfileString(section.c_str(), "RouteName", "Second"), 0);
    char value[100];
    SMSIniGetProfileString(section.c_str(), "RouteName", "", value, sizeof value);
    EXPECT_STREQ(value, "Second");
    char names[1000];
    SMSIniGetSectionNames(names, sizeof names);
    EXPECT_EQ(RouteDisplayName(names), "Modem - Modem [2]");
}

TEST(CreateDirectoryTreeTest, CreatesEveryLevelBeforeTheLastSlash) {
    testing::TempDir dir;
    // The part after the last slash is taken as a file name and is not created; a path ending in a
    // slash has every level made.
    EXPECT_TRUE(CreateDirectoryTree(dir / "a/b/c/file.txt"));
    EXPECT_TRUE(testing::Exists(dir / "a/b/c"));
    EXPECT_FALSE(testing::Exists(dir / "a/b/c/file.txt"));
    EXPECT_TRUE(CreateDirectoryTree(dir / "d/e/"));
    EXPECT_TRUE(testing::Exists(dir / "d/e"));
}

}  // namespace
}  // namespace msgrelay
