// The [Inbound SMS Routing] table: which account a recipient and service type choose.
#include "inbound/inbound_routing.h"

#include <gtest/gtest.h>

namespace msgrelay::inbound {
namespace {

// Each case holds one table, one message and the account it should reach; an empty account means
// no entry is chosen.
struct Case {
    const char* why;
    std::vector<std::string> lines;
    const char* recipient;
    const char* serviceType;
    const char* account;
};

TEST(InboundRoutingTest, ChoosesByLongestPatternExclusionsAndServiceType) {
    // An exclusion starting with ! drops its entry only for numbers it matches, so acctC still
    // takes 1999. A service_type entry discards plain choices made before it, but a plain pattern
    // after it wins. An entry whose service type does not match is skipped even when its number
    // does.
    const Case cases[] = {
        {"the longer pattern wins whatever the order",
         {"acctA=1234*", "acctB=12345*"}, "123456", "", "acctB"},
        {"the longer pattern wins from the first entry too",
         {"acctB=12345*", "acctA=1234*"}, "123456", "", "acctB"},
        {"only the shorter one matches", {"acctA=1234*", "acctB=12345*"}, "123499", "", "acctA"},
        {"no pattern matches", {"acctA=1234*"}, "999", "", ""},
        {"an exclusion skips its entry", {"acctC=!12345*,1*", "acctA=1234*"}, "123456", "", "acctA"},
        {"the excluded entry still takes others", {"acctC=!12345*,1*"}, "1999", "", "acctC"},
        {"service type alone takes the message", {"acctD=service_type=WAP"}, "555", "WAP", "acctD"},
        {"service type patterns use wildcards and no case",
         {"acctD=service_type=w*"}, "555", "WAP", "acctD"},
        {"a later plain pattern beats service type alone",
         {"acctD=service_type=WAP", "acctE=55*"}, "555", "WAP", "acctE"},
        {"service type forgets earlier plain choices",
         {"acctE=55*", "acctD=service_type=WAP"}, "555", "WAP", "acctD"},
        {"an entry with a service type that does not match is skipped",
         {"acctD=service_type=WAP,555"}, "555", "CMT", ""},
        {"service type and recipient together", {"acctD=service_type=WAP,55*"}, "555", "WAP",
         "acctD"},
        {"an excluded service type skips the entry", {"acctF=!service_type=WAP,5*"}, "555", "WAP",
         ""},
        {"blanks around patterns are ignored", {"acctA= 1234* , 99"}, "99", "", "acctA"},
        {"a line without = is ignored", {"garbage", "acctA=1*"}, "12", "", "acctA"},
    };
    for (const Case& c : cases) {
        // Each case parses its own lines, so no table is shared between cases.
        EXPECT_EQ(ChooseInboundAccount(ParseInboundRouting(c.lines), c.recipient, c.serviceType),
                  c.account)
            << c.why;
    }
}

TEST(InboundRoutingTest, ParsingSortsPatternsByKind) {
    // One line gives one entry. The ! and service_type= prefixes are taken off as each pattern is
    // sorted into its list, and the empty item after the last comma is dropped.
    const auto table = ParseInboundRouting({"acct=1*, !12*, service_type=WAP, !service_type=X, ,"});
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].account, "acct");
    EXPECT_EQ(table[0].patterns, std::vector<std::string>{"1*"});
    EXPECT_EQ(table[0].excluded, std::vector<std::string>{"12*"});
    EXPECT_EQ(table[0].serviceTypes, std::vector<std::string>{"WAP"});
    EXPECT_EQ(table[0].excludedServiceTypes, std::vector<std::string>{"X"});
}

}  // namespace
}  // namespace msgrelay::inbound
