// The two-way command table: its entries and which one a message chooses.
#include "inbound/command_table.h"

#include <gtest/gtest.h>

namespace msgrelay::inbound {
namespace {

// Each value is parsed on its own. When tabs split it, the fields are keyword, command, a Yes or
// No that sets outputIsReply, and a recipient pattern. Otherwise the keyword is the first
// blank-delimited word, and a last word of Yes in any case is taken off the command as the flag,
// as the single-tab "yes" case shows.
TEST(CommandTableTest, EntriesWithTabsOrBlanks) {
    struct Case {
        const char* value;
        bool valid;
        const char* keyword;
        const char* command;
        bool output;
        const char* recipient;
    };
    const Case cases[] = {
        {"WEATHER\thttp://h/w?x=@@SENDER@@\tYes\t1234*", true, "WEATHER", "http://h/w?x=@@SENDER@@",
         true, "1234*"},
        {"WEATHER\thttp://h/w\tNo", true, "WEATHER", "http://h/w", false, ""},
        {"HELP /usr/bin/help-reply @@SENDER@@ Yes", true, "HELP", "/usr/bin/help-reply @@SENDER@@",
         true, ""},
        {"HELP  /usr/bin/x a b", true, "HELP", "/usr/bin/x a b", false, ""},
        {"HELP\t/usr/bin/x a b yes", true, "HELP", "/usr/bin/x a b", true, ""},
        {"* mailto:ops@example.com", true, "*", "mailto:ops@example.com", false, ""},
        {"ONLYKEYWORD", false, "", "", false, ""},
        {"", false, "", "", false, ""},
    };
    for (const Case& c : cases) {
        const auto entry = ParseCommandEntry(c.value);
        // ASSERT ends the test at the first wrong validity, so the field checks below never read
        // an empty optional.
        ASSERT_EQ(entry.has_value(), c.valid) << c.value;
        if (!entry) {
            continue;
        }
        EXPECT_EQ(entry->keyword, c.keyword) << c.value;
        EXPECT_EQ(entry->command, c.command) << c.value;
        EXPECT_EQ(entry->outputIsReply, c.output) << c.value;
        EXPECT_EQ(entry->recipientPattern, c.recipient) << c.value;
    }
}

TEST(CommandTableTest, TheLongestKeywordWinsAndRecipientEntriesComeFirst) {
    // Braced entries are keyword, command, outputIsReply and recipient pattern. The catch-all
    // comes first so the cases show that the choice does not follow table order.
    const std::vector<CommandEntry> table = {
        {"*", "catch-all", false, ""},
        {"WEA*", "weather-prefix", false, ""},
        {"WEATHER", "weather", false, ""},
        {"BIN", "binary @@Binary@@", false, ""},
        {"SHOP", "shop-general", false, ""},
        {"*", "shop-line", false, "5555"},
        {"PING", "ping-any-recipient", false, "*"},
    };
    struct Case {
        const char* text;
        const char* recipient;
        bool binary;
        const char* command;  // "" for none
    };
    // WEAX takes WEA* over the shorter "*". A binary message can only choose an entry whose
    // command holds @@Binary@@, so binary "hello" finds none although "*" matches.
    const Case cases[] = {
        {"WEATHER today", "1", false, "weather"},           // equal to the word counts one more
        {"weather today", "1", false, "weather"},           // without regard to case
        {"WEAX", "1", false, "weather-prefix"},
        {"hello", "1", false, "catch-all"},
        {"", "1", false, "catch-all"},
        {"SHOP now", "1", false, "shop-general"},
        {"SHOP now", "5555", false, "shop-line"},           // a recipient entry beats all others
        {"WEATHER", "5555", false, "shop-line"},
        {"PING", "1", false, "ping-any-recipient"},         // "*" is no recipient pattern
        {"BIN", "1", true, "binary @@Binary@@"},            // binary only with @@Binary@@
        {"hello", "1", true, ""},
        {"WEATHER\r\nline", "1", false, "weather"},         // the word ends at a control char
    };
    for (const Case& c : cases) {
        const auto chosen = ChooseCommand(table, c.text, c.recipient, c.binary);
        // An empty result compares as "", so the no-command case is checked like the rest.
        EXPECT_EQ(chosen ? chosen->command : "", c.command) << c.text << " to " << c.recipient;
    }
}

TEST(CommandTableTest, FirstWord) {
    EXPECT_EQ(FirstWord("HELP me"), "HELP");
    // The leading tab ends the word before it starts, so the result is empty rather than "x".
    EXPECT_EQ(FirstWord("\tx"), "");
    // A 300-character word is cut to kFirstWordMax.
    EXPECT_EQ(FirstWord(std::string(300, 'a')).size(), kFirstWordMax);
}

}  // namespace
}  // namespace msgrelay::inbound
