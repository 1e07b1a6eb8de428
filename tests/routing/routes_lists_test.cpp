// The routing and preferred sender lists: how entries are built, which sections feed them,
// reloads that log and publish only on change, and readers that keep an old snapshot.
#include "routing/route_lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/debug_log.h"
#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// Copies the text of each entry, in order, into a plain vector. One EXPECT_EQ can then compare a
// whole routing or sender list and print it when it differs.
std::vector<std::string> Texts(const auto& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) {
        texts.push_back(entry.text);
    }
    return texts;
}

// Each value runs through MakeRoutingEntry with the same route. A "service_type=" key gives an
// attribute entry by service type in either case, with its text prefixed by "=". A leading "!"
// gives a block whose pattern drops the "!". Any other key=value, such as "priority=1", gives an
// attribute entry with an empty pattern.
TEST(RoutingEntryTest, ValuesBecomeEntries) {
    using Kind = RoutingEntry::Kind;
    struct Case {
        const char* value;
        Kind kind;
        const char* text;
        bool byServiceType;
        const char* pattern;  // recipient pattern, or the service type pattern
    } const cases[] = {
        {"+44*", Kind::kRecipient, "+44*,SMPP - a:1", false, "+44*"},
        {"!+1*", Kind::kBlock, "!+1*,SMPP - a:1", false, "+1*"},
        {"service_type=ABC", Kind::kAttribute, "=service_type=ABC,SMPP - a:1", true, "ABC"},
        {"SERVICE_TYPE=w*", Kind::kAttribute, "=SERVICE_TYPE=w*,SMPP - a:1", true, "w*"},
        {"!service_type=X", Kind::kBlock, "!=service_type=X,SMPP - a:1", true, "X"},
        {"priority=1", Kind::kAttribute, "=priority=1,SMPP - a:1", false, ""},
    };
    for (const auto& c : cases) {
        const RoutingEntry entry = MakeRoutingEntry(c.value, "SMPP - a:1");
        EXPECT_EQ(entry.kind, c.kind) << c.value;
        EXPECT_EQ(entry.text, c.text) << c.value;
        EXPECT_EQ(entry.byServiceType, c.byServiceType) << c.value;
        // Entries by service type keep their pattern in serviceTypePattern, and all others keep it
        // in pattern, so one column of the table checks both.
        EXPECT_EQ(c.byServiceType ? entry.serviceTypePattern : entry.pattern, c.pattern) << c.value;
        EXPECT_EQ(entry.route, "SMPP - a:1");
    }
    // A route written "Modem - COM3" appears in the entry text as "COM3" only, unlike an SMPP
    // route, which keeps its full name.
    EXPECT_EQ(MakeRoutingEntry("+1*", "Modem - COM3").text, "+1*,COM3");
}

// Entries come out in the order their sections appear in the file (COM3 first), not in ModemN
// order. The section of an unlisted route contributes nothing, and the empty Route3 is skipped.
// For senders, a trailing comma in PhoneNumber adds no empty entry, and the SDKLink section's
// SenderAddress is not read.
TEST(RoutingListsTest, EntriesFollowTheFileOrderOfListedRoutes) {
    GatewayHome home(
        "[SMSGW]\nModem1=SMPP - a:1\nModem2=COM3\nModem3=SDKLink - app\n"
        "[Modem - COM3]\nRoute1=+33*\nPhoneNumber=+3300\n"
        "[SMPP - unlisted:1]\nRoute1=+99*\nPhoneNumber=+9900\n"
        "[SMPP - a:1]\nRoute1=+44*\nRoute2=!+4400*\nRoute3=\nRoute4=+45*\n"
        "SenderAddress=+4411\n"
        "[Modem - SDKLink - app]\nRoute1=service_type=SDK\n"
        "PhoneNumber=+4401,+4402,\nSenderAddress=ignored\n");
    // A section named "Modem - SDKLink - app" appears in the text as its ModemN value "SDKLink -
    // app", just as "Modem - COM3" appears as "COM3".
    EXPECT_EQ(Texts(CollectRouteEntries()),
              (std::vector<std::string>{"+33*,COM3", "+44*,SMPP - a:1", "!+4400*,SMPP - a:1",
                                        "=service_type=SDK,SDKLink - app"}));
    EXPECT_EQ(Texts(CollectSenderEntries()),
              (std::vector<std::string>{"+3300,COM3", "+4411,SMPP - a:1", "+4401,SDKLink - app",
                                        "+4402,SDKLink - app"}));
}

// The routing lists are process-wide state, so this fixture loads them from an empty home before
// and after each test. No test then sees lists published by another.
class RoutingListReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The published lists are the process's: start every test from empty ones.
        LoadPreferredRouteList();
        LoadPreferredSenderList();
        // Any load above may have raised the changed flag, so it is taken here. Each test's first
        // TakeRoutingChanged then reports only its own loads.
        TakeRoutingChanged();
        SetIni(kFirst);
    }
    // An empty ini reloads both lists to empty. Reopening the debug log afterwards stops it
    // writing into this test's home, which is about to go away.
    void TearDown() override {
        home_.SetIni("");
        LoadPreferredRouteList();
        LoadPreferredSenderList();
        TakeRoutingChanged();
        ReopenDebugLogForTesting();
    }
    // Debug=Yes is always prepended so that loads log. Deleting the log after reopening it leaves
    // Log() holding only what later calls write.
    void SetIni(const std::string& ini) {
        home_.SetIni("[SMSGW]\nDebug=Yes\n" + ini);
        ReopenDebugLogForTesting();
        unlink((home_ / "SMSDEBUG.LOG").c_str());
    }
    // Log() gives "" when nothing has been written since the last SetIni, because the file does
    // not exist then.
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    static constexpr const char* kFirst =
        "Modem1=SMPP - a:1\nModem2=SMPP - b:1\n"
        "[SMPP - a:1]\nRoute1=+44*\nPhoneNumber=+4400\n"
        "[SMPP - b:1]\nRoute1=+33*\n";
    GatewayHome home_;
};

// After SetUp the published lists are empty, so loading kFirst changes both and both loads return
// true. Both raise one shared flag, which the first Take returns and clears.
TEST_F(RoutingListReloadTest, OnlyAChangeReloadsLogsAndRaisesTheFlag) {
    EXPECT_TRUE(LoadPreferredRouteList());
    EXPECT_TRUE(LoadPreferredSenderList());
    EXPECT_TRUE(TakeRoutingChanged());
    EXPECT_FALSE(TakeRoutingChanged());
    const std::string first = Log();
    // Each expected line is searched for anywhere in the log, so only presence is checked, not
    // order. Lines end in "\r\n".
    for (const char* line : {"LoadPreferredRouteList:  Route list updated - 1/0\r\n",
                             "LoadPreferredRouteList:  Route list updated - 2/0\r\n",
                             "LoadPreferredRouteList:  Reload\r\n",
                             "LoadPreferredRouteList:  preferred routing = +44*,SMPP - a:1\r\n",
                             "LoadPreferredRouteList:  preferred routing = +33*,SMPP - b:1\r\n",
                             "LoadPreferredSenderList:  Reload\r\n",
                             "LoadPreferredSender:  preferred sender = +4400,SMPP - a:1\r\n"}) {
        EXPECT_NE(first.find(line), std::string::npos) << line << first;
    }
    // routes points at the published list, here the two route entries of kFirst in section order.
    EXPECT_EQ(Texts(*CurrentRoutingLists().routes),
              (std::vector<std::string>{"+44*,SMPP - a:1", "+33*,SMPP - b:1"}));

    // The same file again: nothing is logged, published or raised.
    SetIni(kFirst);
    // Identical content must leave the lists untouched: no true result, no flag, and not even a
    // Reload line in the log.
    EXPECT_FALSE(LoadPreferredRouteList());
    EXPECT_FALSE(LoadPreferredSenderList());
    EXPECT_FALSE(TakeRoutingChanged());
    EXPECT_EQ(Log(), "");

    // One entry changes (case counts), one is dropped: each difference is logged.
    SetIni("Modem1=SMPP - a:1\n[SMPP - a:1]\nRoute1=+44*\nRoute2=+4477*\nPhoneNumber=+4400\n");
    // Entry 2 turns from "+33*,SMPP - b:1" into "+4477*,SMPP - a:1" while the count stays at 2.
    // The log therefore names the new and old texts, and no "2/2" line appears. The sender +4400
    // is unchanged, so the sender load returns false and logs nothing.
    EXPECT_TRUE(LoadPreferredRouteList());
    EXPECT_FALSE(LoadPreferredSenderList());
    EXPECT_TRUE(TakeRoutingChanged());
    const std::string second = Log();
    EXPECT_NE(second.find("Route list updated - +4477*,SMPP - a:1/+33*,SMPP - b:1\r\n"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("Route list updated - 2/2"), std::string::npos) << second;
    EXPECT_EQ(second.find("LoadPreferredSenderList"), std::string::npos) << second;

    SetIni("Modem1=SMPP - a:1\n[SMPP - a:1]\nRoute1=+44*\nPhoneNumber=+4400\n");
    // Going from two entries to one is logged as "1/2".
    EXPECT_TRUE(LoadPreferredRouteList());
    EXPECT_NE(Log().find("Route list updated - 1/2\r\n"), std::string::npos) << Log();
}

TEST_F(RoutingListReloadTest, AReaderKeepsItsSnapshotWhileTheListsReload) {
    ASSERT_TRUE(LoadPreferredRouteList());
    // held is a copy of the published RoutingLists. Its routes pointer must keep the kFirst list
    // readable after later loads publish other lists.
    const RoutingLists held = CurrentRoutingLists();
    const auto before = Texts(*held.routes);

    // Readers walk the current lists while the loader swaps them back and forth; the sanitizer
    // build turns any walk over a freed list into a failure.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> walks{0};
    // Each pass takes a fresh snapshot and reads every entry's strings. A walk over a list the
    // loader has freed would surface under the sanitizer build. Summing the sizes makes the reads
    // count.
    std::thread reader([&] {
        while (!stop.load()) {
            const RoutingLists lists = CurrentRoutingLists();
            size_t bytes = 0;
            for (const auto& entry : *lists.routes) {
                bytes += entry.text.size() + entry.route.size();
            }
            EXPECT_GT(bytes + lists.routes->size(), 0u);
            walks.fetch_add(1);
        }
    });
    const std::string second = "Modem1=SMPP - c:1\n[SMPP - c:1]\nRoute1=+1*\nRoute2=+2*\n";
    // The loop alternates between the two files, so every load differs from the previous one and
    // returns true. Iteration 19 is odd, so kFirst is the last file loaded, which is what the
    // final check expects.
    for (int i = 0; i < 20; ++i) {
        SetIni(i % 2 == 0 ? second : kFirst);
        EXPECT_TRUE(LoadPreferredRouteList());
        const unsigned seen = walks.load();
        // The loop waits until the reader finishes one more walk after each swap, so walks and
        // swaps overlap on every round.
        ASSERT_TRUE(testing::WaitFor([&] { return walks.load() > seen; }));
    }
    stop = true;
    reader.join();

    // After twenty swaps the held snapshot still lists exactly what it did before them.
    EXPECT_EQ(Texts(*held.routes), before);
    EXPECT_EQ(Texts(*CurrentRoutingLists().routes),
              (std::vector<std::string>{"+44*,SMPP - a:1", "+33*,SMPP - b:1"}));
}

}  // namespace
}  // namespace msgrelay
