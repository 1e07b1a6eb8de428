// The content and option parts of accounting queries, and how the URL is put together.
#include "accounts/accounting_query.h"

#include <gtest/gtest.h>

namespace msgrelay::accounts {
namespace {

// UDH is always passed through as it is. PID and DCS are sent as hex without a leading zero, so
// 0x08 becomes "8".
TEST(AccountingQueryTest, ContentIsSentAsTextWhereItsCodingAllows) {
    struct Case {
        const char* name;
        AccountingContent content;
        const char* binary;
        const char* pid;
        const char* dcs;
        const char* dataName;
        const char* data;
    };
    const Case cases[] = {
        {"text", {false, 0x41, 0, "", "Hello"}, "", "41", "", "Text", "Hello"},
        // "hello" packed in GSM septets.
        {"binary GSM 7-bit", {true, 0, 0x00, "", "E8329BFD06"}, "", "", "", "Text", "hello"},
        // UCS-2 "Hi" and e acute.
        {"binary UCS-2", {true, 0, 0x08, "", "0048006900E9"}, "", "", "8", "Text", "Hi\xC3\xA9"},
        {"binary 8-bit",
         {true, 0, 0xF5, "0605040B8423F0", "C0FFEE"},
         "1",
         "",
         "F5",
         "Data",
         "C0FFEE"},
        {"UCS-2 that is not hex stays binary",
         {true, 0, 0x08, "", "00G8"},
         "1",
         "",
         "8",
         "Data",
         "00G8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentItems items = ContentQueryItems(c.content);
        EXPECT_EQ(items.binary.value, c.binary);
        EXPECT_EQ(items.pid.value, c.pid);
        EXPECT_EQ(items.dcs.value, c.dcs);
        EXPECT_EQ(items.udh.value, c.content.udh);
        EXPECT_EQ(items.data.name, c.dataName);
        EXPECT_EQ(items.data.value, c.data);
    }
}

// The option string is split at ';'. Empty pieces, pieces without '=', and names not starting with
// SMPPOption_ in any case are dropped. Values are cut to 99 characters.
TEST(AccountingQueryTest, OnlySmppOptionItemsAreSentCutTo99) {
    const std::string longValue(120, 'v');
    const auto items = SmppOptionItems(
        "SMPPOption_a=1;Other=2;smppoption_b=x y;;noequals;SMPPOption_c=" + longValue);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "SMPPOption_a");
    EXPECT_EQ(items[1].first, "smppoption_b");
    EXPECT_EQ(items[1].second, "x y");
    EXPECT_EQ(items[2].second, std::string(99, 'v'));
}

// Items with empty values, like To here, are left out. A base that already has a '?' continues
// with '&'. The extra text comes next, then the options, whose ';' is escaped as %3B.
TEST(AccountingQueryTest, UrlJoinsItemsExtraTextAndOptions) {
    const std::vector<QueryItem> items = {{"Type", "SMSSend"}, {"To", ""}, {"Text", "a&b c"}};
    EXPECT_EQ(BuildAccountingUrl("http://h/acct", items, "", {}),
              "http://h/acct?Type=SMSSend&Text=a%26b%20c");
    EXPECT_EQ(BuildAccountingUrl("http://h/acct?key=1", items, "Extra=1&b=x y",
                                 {{"SMPPOption_a", "1;2"}}),
              "http://h/acct?key=1&Type=SMSSend&Text=a%26b%20c&Extra=1&b=x%20y&SMPPOption_a=1%3B2");
    // A 600-character base is cut, so the whole URL never exceeds kAccountingUrlMax.
    EXPECT_EQ(BuildAccountingUrl(std::string(600, 'u'), {}, "", {}).size(), kAccountingUrlMax);
}

}  // namespace
}  // namespace msgrelay::accounts
