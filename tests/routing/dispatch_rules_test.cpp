// The rules a route thread applies before a submission, its rate limits and its skip list.
#include "routing/dispatch_rules.h"

#include <gtest/gtest.h>

#include "routing/dispatch_rate.h"
#include "routing/dispatch_skip_list.h"

namespace msgrelay::routing {
namespace {

TEST(SendIntervalMsTest, LimitValues) {
    const struct {
        const char* value;
        uint32_t interval;
    } cases[] = {
        {"10", 100},
        {"1/60", 60000},
        {"3/1", 333},
        {"3 /2", 666},
        {"0", 0},
        {"0/5", 0},
        {"abc", 0},
        {"", 0},
        {" 10", 0},
        {"10/", 100},
        {"1/100000", 86400000},  // a day at most
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendIntervalMs(c.value), c.interval) << c.value;
    }
}

TEST(SendIntervalTest, WaitsTheIntervalAndKeepsTheAverageRate) {
    SendInterval interval;
    interval.SetIntervalMs(100);
    EXPECT_EQ(interval.RemainingMs(5000), 0u);  // nothing sent yet
    interval.MarkSent(5000);
    EXPECT_EQ(interval.RemainingMs(5040), 60u);
    EXPECT_EQ(interval.RemainingMs(5100), 0u);
    // Sent exactly interval + 1 ms later: the reference goes 1 ms back.
    interval.MarkSent(5101);
    EXPECT_EQ(interval.RemainingMs(5200), 0u);
    interval.MarkSent(5300);
    EXPECT_EQ(interval.RemainingMs(5399), 1u);
    // The 32-bit tick wraps without stalling the route.
    interval.MarkSent(0xFFFFFFF0u);
    EXPECT_EQ(interval.RemainingMs(0x20u), 52u);
}

TEST(GatewaySendSlotTest, SpacesSubmissionsOfAllRoutes) {
    ResetGatewaySendSlotForTesting();
    EXPECT_TRUE(TakeGatewaySendSlot(50, 1000));
    EXPECT_FALSE(TakeGatewaySendSlot(50, 1049));
    EXPECT_TRUE(TakeGatewaySendSlot(50, 1050));
    EXPECT_TRUE(TakeGatewaySendSlot(0, 1051));  // no delay: always
    ResetGatewaySendSlotForTesting();
}

TEST(CleanRecipientTest, DigitsAfterTheLastColonWithALeadingPlus) {
    EXPECT_EQ(CleanRecipient("+44 7700-900 001"), "+447700900001");
    EXPECT_EQ(CleanRecipient("tel:+1(555)0100"), "+15550100");
    EXPECT_EQ(CleanRecipient("a:b:0044+77"), "004477");
    EXPECT_EQ(CleanRecipient("Alpha"), "");
}

TEST(PrefixConversionTest, FirstMatchingRuleApplies) {
    const struct {
        const char* rules;
        const char* address;
        const char* expected;
    } cases[] = {
        {"+44:0, +:00", "+447700", "07700"},
        {"+44:0, +:00", "+15550", "0015550"},
        {"0:+44", "447700", "447700"},     // no rule matches
        {"nocolon, 4:+4", "447", "+447"},  // items without a colon are ignored
        {":+", "123", "+123"},             // an empty "from" matches everything
        {"A:b", "abc", "abc"},             // case-sensitive
        {"", "123", "123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyPrefixConversion(c.rules, c.address), c.expected)
            << c.rules << " / " << c.address;
    }
}

TEST(ChooseSenderTest, OverrideAndTheRoutesList) {
    EXPECT_EQ(ChooseSender("Own", "First, Second", true), "Own");
    EXPECT_EQ(ChooseSender("own", "First,OWN", false), "own");
    EXPECT_EQ(ChooseSender("Other", "First, Second", false), "First");
    EXPECT_EQ(ChooseSender("", "First, Second", true), "First");
    EXPECT_EQ(ChooseSender("", "", true), "");
}

TEST(BuildSubmitOptionsTest, JoinsTheMessagesItemsAndCuts) {
    SmsMessage m;
    m.smppOptions = "SMPPOption_x=1";
    m.submitUser = "alice";
    m.serviceType = "CMT";
    EXPECT_EQ(BuildSubmitOptions(m, "0100"),
              "SMPPOption_x=1; LocalUser=alice; ServiceType=CMT; Validity=0100");
    SmsMessage bare;
    EXPECT_EQ(BuildSubmitOptions(bare, ""), "");
    bare.smppOptions = std::string(800, 'o');
    EXPECT_EQ(BuildSubmitOptions(bare, "1").size(), kSubmitOptionsLimit);
}

TEST(ConnectionCountsTest, BothEmptyMeanOneEach) {
    ConnectionCounts c = ParseConnectionCounts("", "0");
    EXPECT_EQ(c.transmitters, 1u);
    EXPECT_EQ(c.receivers, 1u);
    c = ParseConnectionCounts("2", "3");
    EXPECT_EQ(c.Instances(), 3u);
    c = ParseConnectionCounts("", "2");
    EXPECT_EQ(c.transmitters, 0u);  // both instances receive only
    EXPECT_EQ(c.Instances(), 2u);
}

TEST(SkipListTest, DeclinedNamesAreFoundUntilTheirFileLeaves) {
    SkipList skip;
    skip.BeginPass();
    skip.Add("b.req");
    skip.Add("a.req");
    skip.Add(std::string(48, 'x'));        // too long to keep
    EXPECT_FALSE(skip.Contains("a.req"));  // searched only once sorted
    skip.EndPass(false);
    EXPECT_EQ(skip.Size(), 2u);

    skip.BeginPass();
    EXPECT_TRUE(skip.Contains("a.req"));
    EXPECT_FALSE(skip.Contains("c.req"));
    skip.EndPass(false);  // "b.req" was not seen: its file is gone
    EXPECT_EQ(skip.Size(), 1u);

    skip.BeginPass();
    skip.EndPass(true);  // a pass cut short by a link failure drops nothing
    EXPECT_EQ(skip.Size(), 1u);
    skip.BeginPass();
    EXPECT_TRUE(skip.Contains("a.req"));
}

}  // namespace
}  // namespace msgrelay::routing
