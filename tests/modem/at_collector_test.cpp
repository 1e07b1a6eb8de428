// The answer collector: final answers, the prompt, and indications cut out whole however the
// reads split them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/at_collector.h"

namespace msgrelay::modem {
namespace {

// A PDU-mode +CMT: header length 31 counts the TPDU; the SMSC part (07 and 7 octets) comes first.
const std::string kCmtPdu =
    "07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02";
const std::string kCmt = "\r\n+CMT: ,31\r\n" + kCmtPdu + "\r\n";

TEST(ResponseCollectorTest, FinalAnswers) {
    struct Case {
        std::vector<std::string> reads;
        bool prompt;
        const char* waitFor;
        AnswerState state;
    };
    const Case cases[] = {
        {{"\r\nOK\r\n"}, false, "", AnswerState::kOk},
        {{"\r\nO", "K"}, false, "", AnswerState::kPending},  // no line end yet
        {{"\r\nO", "K\r"}, false, "", AnswerState::kOk},
        {{"\r\nERROR"}, false, "", AnswerState::kPending},  // "ERROR" without a line end
        {{"\r\nERROR", "\r\n"}, false, "", AnswerState::kError},
        {{"\r\n+CMS ERROR: 330\r\n"}, false, "", AnswerState::kError},
        {{"\r\n> "}, true, "", AnswerState::kPrompt},
        {{"\r\n> "}, false, "", AnswerState::kPending},
        {{"\r\nOK\r\n"}, false, "+CMGS:", AnswerState::kPending},
        {{"\r\nOK\r\n\r\n+CMGS: 0\r\n\r\nOK\r\n"}, false, "+CMGS:", AnswerState::kOk},
        {{std::string("\r\nO\0K\r\n", 7)}, false, "", AnswerState::kPending},  // NUL: a blank
    };
    for (const Case& c : cases) {
        ResponseCollector collector;
        for (const std::string& read : c.reads) {
            collector.Add(read);
        }
        EXPECT_EQ(collector.State(c.prompt, c.waitFor), c.state) << c.reads.back();
    }
}

TEST(ResponseCollectorTest, IndicationsAreCutOutAtEverySplit) {
    // An answer with a +CMT before it, a +CDS (PDU) inside, and a text-mode +CMT after.
    const std::string cds =
        "\r\n+CDS: 25\r\n00062A0C91447700091032621041112354806210411123558000\r\n";
    const std::string textCmt =
        "\r\n+CMT: \"+447700900123\",,\"26/01/14,11:32:45+08\",145,4,0,0,"
        "\"+447785016005\",145,5\r\nHello\r\n";
    const std::string stream = kCmt + "\r\n+CSQ: 20,99\r\n" + cds + "\r\nOK\r\n" + textCmt;
    for (size_t split = 0; split <= stream.size(); ++split) {
        ResponseCollector collector;
        collector.Add(stream.substr(0, split));
        std::vector<UnsolicitedMessage> got = collector.TakeIndications();
        collector.Add(stream.substr(split));
        for (UnsolicitedMessage& message : collector.TakeIndications()) {
            got.push_back(std::move(message));
        }
        ASSERT_EQ(got.size(), 3u) << split;
        EXPECT_FALSE(got[0].statusReport);
        EXPECT_TRUE(got[0].pduMode);
        EXPECT_EQ(got[0].body, kCmtPdu) << split;
        EXPECT_TRUE(got[1].statusReport);
        EXPECT_EQ(got[1].body, "00062A0C91447700091032621041112354806210411123558000") << split;
        EXPECT_FALSE(got[2].pduMode);
        EXPECT_EQ(got[2].body, "Hello") << split;
        EXPECT_EQ(collector.State(false, ""), AnswerState::kOk) << split;
        EXPECT_EQ(collector.Text().find("+CMT"), std::string::npos) << split;
        EXPECT_NE(collector.Text().find("+CSQ: 20,99"), std::string::npos) << split;
    }
}

TEST(ResponseCollectorTest, AnIncompleteIndicationHoldsTheAnswerBack) {
    ResponseCollector collector;
    // The OK of the command arrives while the +CMT's PDU is still short: not final yet, since
    // the rest of the PDU could contain anything.
    collector.Add("\r\n+CMT: ,31\r\n" + kCmtPdu.substr(0, 20));
    EXPECT_TRUE(collector.IndicationIncomplete());
    EXPECT_EQ(collector.State(false, ""), AnswerState::kPending);
    collector.Add(kCmtPdu.substr(20) + "\r\n\r\nOK\r\n");
    EXPECT_FALSE(collector.IndicationIncomplete());
    EXPECT_EQ(collector.State(false, ""), AnswerState::kOk);
    EXPECT_EQ(collector.TakeIndications().size(), 1u);
}

TEST(ResponseCollectorTest, StoredMessageNoticesAndTextLookingLikeAnIndication) {
    ResponseCollector collector;
    collector.Add("\r\n+CMTI: \"SM\",3\r\n");
    EXPECT_TRUE(collector.NewMessageNoticed());
    EXPECT_TRUE(collector.TakeIndications().empty());
    // "+CMT:" inside a line is text, not an indication.
    collector.Add("\r\n+CMGR: 0,,5\r\nsee +CMT: here\r\n\r\nOK\r\n");
    EXPECT_TRUE(collector.TakeIndications().empty());
    EXPECT_NE(collector.Text().find("see +CMT: here"), std::string::npos);
    EXPECT_EQ(collector.State(false, ""), AnswerState::kOk);
}

TEST(ResponseCollectorTest, IsOkWantsALineEnd) {
    EXPECT_TRUE(IsOk("\r\nOK\r\n"));
    EXPECT_TRUE(IsOk("OK\n"));
    EXPECT_FALSE(IsOk("\r\nOK"));
    EXPECT_FALSE(IsOk("\r\nERROR\r\n"));
}

}  // namespace
}  // namespace msgrelay::modem
