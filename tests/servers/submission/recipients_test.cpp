// Recipient entries, address normalisation, prefix rules and the sender rules.
#include "servers/submission/recipients.h"

#include <gtest/gtest.h>

namespace msgrelay::submission {
namespace {

TEST(RecipientsTest, EntriesSplitAtCommasSemicolonsAndBlanks) {
    EXPECT_EQ(SplitRecipientEntries("+44-20-7946-0000,12345"),
              (std::vector<std::string>{"+44-20-7946-0000", "12345"}));
    // A space inside an entry makes two; empty entries are dropped.
    EXPECT_EQ(SplitRecipientEntries(" 123 456;;\t789\r\n"),
              (std::vector<std::string>{"123", "456", "789"}));
    EXPECT_EQ(SplitRecipientEntries(std::string(150, '1')).at(0).size(), kMaxRecipientEntry);
}

TEST(RecipientsTest, AddressesAreNormalisedByTheirRules) {
    struct Case {
        std::string entry;
        bool allowAlpha;
        std::string address;
        unsigned port;
    };
    const Case cases[] = {
        {"+44-20-7946-0000", false, "+442079460000", 0},
        {"4477001:5000", false, "4477001", 5000},
        {"10.1.2.3", false, "10.1.2.3", 0},  // a dotted address stays
        {"0.1.2.3", false, "0123", 0},       // unless its first field is 0
        {"abc", false, "", 0},               // nothing left: dropped by the caller
        {"+", false, "", 0},
        {"12+34", false, "1234", 0},             // only a leading "+" is kept
        {"Alerts", true, "Alerts", 0},           // AllowAlphaRecip keeps it whole
        {"4477001:99999", false, "4477001", 0},  // not a port
    };
    for (const Case& c : cases) {
        unsigned port = 0;
        EXPECT_EQ(NormaliseAddress(c.entry, c.allowAlpha, &port), c.address) << c.entry;
        EXPECT_EQ(port, c.port) << c.entry;
    }
    // A port already set is kept.
    unsigned port = 7;
    EXPECT_EQ(NormaliseAddress("1234:5000", false, &port), "1234");
    EXPECT_EQ(port, 7u);
}

TEST(RecipientsTest, TheFirstMatchingPrefixRuleRewrites) {
    EXPECT_EQ(ApplyPrefixRules("07700900", "07:447,0:44"), "447700900");
    EXPECT_EQ(ApplyPrefixRules("0123", "07:447,0:44"), "44123");
    EXPECT_EQ(ApplyPrefixRules("123", "bad,:+"), "+123");  // no ":" skipped; empty matches all
    EXPECT_EQ(ApplyPrefixRules("123", ""), "123");
}

TEST(RecipientsTest, ExpansionStopsAtADistributionList) {
    const auto expansion = ExpandRecipients("4477001:5000,,07700", false, "07:447", nullptr);
    EXPECT_EQ(expansion.recipients, (std::vector<std::string>{"4477001", "447700"}));
    EXPECT_EQ(expansion.destinationPort, 5000u);
    const auto listed = ExpandRecipients("123,friends", false, "",
                                         [](const std::string& e) { return e == "friends"; });
    EXPECT_EQ(listed.distributionList, "friends");
}

// An entry that is not an address is refused, never cleaned into a different number: letters
// in a number or fewer than three digits make the whole request invalid.
TEST(RecipientsTest, AnEntryThatIsNotAPlausibleAddressIsNamed) {
    struct Case {
        std::string value;
        bool allowAlpha;
        std::string invalid;  // the entry refused, "" for none
        std::vector<std::string> recipients;
    };
    const Case cases[] = {
        {"+44-20-7946-0000,12345", false, "", {"+442079460000", "12345"}},
        {"(020) 7946.0000", false, "", {"020", "79460000"}},
        {"4477001:5000", false, "", {"4477001"}},
        {"10.1.2.3", false, "", {"10.1.2.3"}},
        {"123", false, "", {"123"}},
        {"12", false, "12", {}},
        {"+1", false, "+1", {}},
        {"447700900123,abc", false, "abc", {"447700900123"}},
        {"4477009OO123", false, "4477009OO123", {}},  // letters O for zeros
        {"0800-FLOWERS", false, "0800-FLOWERS", {}},
        {"44#77001", false, "44#77001", {}},
        {"44+77001", false, "44+77001", {}},  // "+" only in front
        {"12:5000", false, "12:5000", {}},    // a port is not part of the number
        {"Alerts", true, "", {"Alerts"}},     // AllowAlphaRecip takes names as they are
    };
    for (const Case& c : cases) {
        const auto expansion = ExpandRecipients(c.value, c.allowAlpha, "", nullptr);
        EXPECT_EQ(expansion.invalidEntry, c.invalid) << c.value;
        EXPECT_EQ(expansion.recipients, c.recipients) << c.value;
    }
}

// What the SMSC can carry as an originating address: up to 11 letters and digits, or a number
// of up to 20 digits with an optional "+".
TEST(RecipientsTest, ASenderIsAShortNameOrANumber) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},  // none: the route's own
        {"Shop", true},
        {"My Shop 24", true},
        {"ABCDEFGHIJK", true},    // 11
        {"ABCDEFGHIJKL", false},  // 12
        {"ThisSenderIsFarTooLong", false},
        {"44770090012345678901", true},    // 20 digits
        {"+44770090012345678901", true},   // and a "+"
        {"447700900123456789012", false},  // 21 digits
        {"Caf\xC3\xA9", false},            // ASCII only: the address field carries nothing else
        {"A\tB", false},
        {"   ", false},
    };
    for (const auto& [sender, valid] : cases) {
        EXPECT_EQ(IsValidSender(sender), valid) << sender;
    }
}

TEST(RecipientsTest, SendersFollowPortsAndTheForcedList) {
    unsigned port = 0;
    EXPECT_EQ(ResolveSender("1000:42", "", false, "", &port), "1000");
    EXPECT_EQ(port, 42u);
    port = 0;
    EXPECT_EQ(ResolveSender("Shop", "", false, "", &port), "Shop");  // no ":": left alone
    // A forced list of 1000 and 1001: 1001 is kept, 2000 or nothing becomes 1000.
    for (const auto& [sender, expected] : std::vector<std::pair<std::string, std::string>>{
             {"1001", "1001"}, {"2000", "1000"}, {"", "1000"}}) {
        EXPECT_EQ(ResolveSender(sender, "", false, "1000, 1001", &port), expected) << sender;
    }
    EXPECT_EQ(ResolveSender("shop", "", false, "Shop,Other", &port), "shop");
}

}  // namespace
}  // namespace msgrelay::submission
