// The telnet dialogue of IP modems: data separated from commands across reads, and answers
// that cannot start a loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/at_telnet.h"

namespace msgrelay::modem {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;

TEST(TelnetFilterTest, DataSurvivesCommandsSplitAnywhere) {
    const std::string stream = "Us" + Bytes({kIac, kDo, 1}) + "er" + Bytes({kIac, kIac}) +
                               Bytes({kIac, kSb, 24, 1, kIac, kSe}) +
                               " name: " + Bytes({kIac, 241}) + "!";
    for (size_t split = 0; split <= stream.size(); ++split) {
        std::vector<std::string> log;
        TelnetFilter filter([&](std::string_view line) { log.emplace_back(line); });
        std::string data = filter.Feed(stream.substr(0, split));
        data += filter.Feed(stream.substr(split));
        EXPECT_EQ(data, "User\xFF name: !") << split;
    }
}

TEST(TelnetFilterTest, AnswersThatEndRatherThanLoop) {
    std::vector<std::string> log;
    TelnetFilter filter([&](std::string_view line) { log.emplace_back(line); });
    // First DO: the offer of suppress-go-ahead both ways, and WONT for the option asked.
    filter.Feed(Bytes({kIac, kDo, 1}));
    EXPECT_EQ(filter.TakeReplies(), Bytes({kIac, kDo, 3, kIac, kWill, 3, kIac, kWont, 1}));
    // The same DO again: already refused, no second WONT.
    filter.Feed(Bytes({kIac, kDo, 1}));
    EXPECT_EQ(filter.TakeReplies(), "");
    // DONT for an option that is off: no answer at all (a WONT would invite another DONT).
    for (int i = 0; i < 5; ++i) {
        filter.Feed(Bytes({kIac, kDont, 31}));
    }
    EXPECT_EQ(filter.TakeReplies(), "");
    // DO for suppress-go-ahead, already agreed: nothing new.
    filter.Feed(Bytes({kIac, kDo, 3}));
    EXPECT_EQ(filter.TakeReplies(), "");
    // DONT for suppress-go-ahead, which is on: one WONT, and only one.
    filter.Feed(Bytes({kIac, kDont, 3}));
    filter.Feed(Bytes({kIac, kDont, 3}));
    EXPECT_EQ(filter.TakeReplies(), Bytes({kIac, kWont, 3}));
    // WILL and WONT are logged and dropped.
    filter.Feed(Bytes({kIac, kWill, 1, kIac, kWont, 1}));
    EXPECT_EQ(filter.TakeReplies(), "");
    EXPECT_NE(std::find(log.begin(), log.end(), "Telnet IN:  WILL Echo"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Telnet OUT:  WILL Suppress Go Ahead"), log.end());
}

TEST(TelnetFilterTest, DataWithByte255IsDoubledOnTheWire) {
    EXPECT_EQ(TelnetFilter::EscapeData("a\xFF"
                                       "b"),
              "a\xFF\xFF"
              "b");
    EXPECT_EQ(TelnetFilter::EscapeData("AT\r"), "AT\r");
}

}  // namespace
}  // namespace msgrelay::modem
