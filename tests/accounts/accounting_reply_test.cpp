// Reading accounting replies: error codes in decimal and hexadecimal, text values and where
// they end, charges, SMPP option items and their application to an option string.
#include "accounts/accounting_reply.h"

#include <gtest/gtest.h>

namespace msgrelay::accounts {
namespace {

TEST(AccountingReplyTest, ErrorCodes) {
    struct Case {
        const char* body;
        std::optional<uint32_t> code;
    };
    const Case cases[] = {
        {"SMPPErrorCode=0x45", 0x45},                // 69
        {"SMPPErrorCode=0x0A\r\n", 10},              // every hex digit counts
        {"smpperrorcode=0XfF", 255},                 // any case, either x
        {"SMPPErrorCode=  88\r\nPreAuth=Deny", 88},  // blanks skipped
        {"SMPPErrorCode=12x1f", 0x1f},               // an x starts again in hexadecimal
        {"SMPPErrorCode=14<br>", 14},
        {"SMPPErrorCode=abc", 0},  // decimal: a letter ends the number
        {"SMPPErrorCode=0x123456789", 0xFFFFFFFF},
        {"<p>SMPPErrorCode=5</p>", 5},
        {"MySMPPErrorCode=5", std::nullopt},  // inside another name
        {"PreAuth=Deny", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyErrorCode(c.body), c.code) << c.body;
    }
}

TEST(AccountingReplyTest, TextValuesEndAtControlsAndAngleBrackets) {
    struct Case {
        const char* body;
        const char* name;
        std::optional<std::string> value;
    };
    const std::string longValue(150, 'v');
    const std::string longBody = "UserData=" + longValue;
    const Case cases[] = {
        {"RejectMessage=Out of credit<br>", "RejectMessage=", "Out of credit"},
        {"rejectmessage=Barred   \r\nX=1", "RejectMessage=", "Barred"},
        {"UserData=ref>7", "UserData=", "ref"},
        {"UserData=", "UserData=", ""},
        {longBody.c_str(), "UserData=", std::string(100, 'v')},
        {"PhotoTo=1\nTo=+447", "To=", "+447"},
        {"SMSCRoute=Route One \t\r\n", "SMSCRoute=", "Route One"},
        {"Sender=x", "To=", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyText(c.body, c.name), c.value) << c.body;
    }
}

TEST(AccountingReplyTest, ChargesAreDigitsAndPoints) {
    EXPECT_EQ(ReplyCharge("RouteCharge=1.5 credits"), "1.5");
    EXPECT_EQ(ReplyCharge("routecharge=20\r\n"), "20");
    EXPECT_EQ(ReplyCharge("RouteCharge=-3"), "");
    EXPECT_EQ(ReplyCharge("PreAuth=Allow"), "");
}

TEST(AccountingReplyTest, OptionItemsAndTheirChanges) {
    const auto items = ReplyOptionItems(
        "SMPPOption_a=1\r\nsmppoption_B=\r\nSMPPOption_c=x;Other=y\r\nSMPPOption_=z");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair(std::string("SMPPOption_a"), std::string("1")));
    EXPECT_EQ(items[1], std::make_pair(std::string("smppoption_B"), std::string()));
    // A value never carries a second item into the option string.
    EXPECT_EQ(items[2], std::make_pair(std::string("SMPPOption_c"), std::string("x")));

    EXPECT_EQ(
        ApplyOptionChanges("SMPPOption_a=1;Other=2;SMPPOption_b=3",
                           {{"smppoption_A", "9"}, {"SMPPOption_b", ""}, {"SMPPOption_new", "4"}}),
        "smppoption_A=9;Other=2;SMPPOption_new=4");
    EXPECT_EQ(ApplyOptionChanges("", {{"SMPPOption_x", "1"}, {"SMPPOption_gone", ""}}),
              "SMPPOption_x=1");
}

}  // namespace
}  // namespace msgrelay::accounts
