// Placeholders in two-way commands: percent-encoded in URLs, whole single arguments for
// programs, never read twice.
#include "inbound/command_values.h"

#include <gtest/gtest.h>

#include "inbound/command_line.h"

namespace msgrelay::inbound {
namespace {

// Recipient 12345, the message id, pid 0x40 and dcs 8 are fixed, so each test varies only sender
// and text.
CommandValues Values(const std::string& sender, const std::string& text) {
    CommandValues v;
    v.sender = sender;
    v.recipient = "12345";
    v.text = text;
    v.messageId = "GW00000001.req";
    v.pid = 0x40;
    v.dcs = 8;
    return v;
}

TEST(CommandValuesTest, UrlValuesArePercentEncodedOutsideTheUnreservedSet) {
    const CommandValues v = Values("+4412", "Hi there & more=1#x/../?");
    // Names match without regard to case (@@recip@@). Only unreserved characters such as letters,
    // digits and '.' pass through: + gives %2B, a blank %20, & %26 and = %3D.
    EXPECT_EQ(CommandForUrl("http://h/p?from=@@SENDER@@&t=@@FULLSMS@@&to=@@recip@@", v),
              "http://h/p?from=%2B4412&t=Hi%20there%20%26%20more%3D1%23x%2F..%2F%3F&to=12345");
    // @@SMSPREFIX@@ is the first word CMD and @@SMS@@ the rest, with the two blanks between them
    // dropped.
    EXPECT_EQ(CommandForUrl("http://h/@@SMSPREFIX@@/@@SMS@@", Values("1", "CMD  a b")),
              "http://h/CMD/a%20b");
    // pid 0x40 is written as the two hex digits 40, dcs 8 as 08, and Binary as 0 for a text
    // message.
    EXPECT_EQ(CommandForUrl("http://h/?p=@@PID@@&d=@@DCS@@&b=@@Binary@@&m=@@MESSAGEID@@", v),
              "http://h/?p=40&d=08&b=0&m=GW00000001.req");
    // CR LF and non-ASCII bytes are encoded too: the request line stays one line.
    EXPECT_EQ(CommandForUrl("http://h/?t=@@TEXT@@", Values("1", "a\r\n\xC3\xA9")),
              "http://h/?t=a%0D%0A%C3%A9");
}

TEST(CommandValuesTest, ValuesAreNeverExpandedAgainAndUnknownNamesStay) {
    const CommandValues v = Values("@@RECIP@@", "@@SENDER@@");
    // The identity encoder shows plain substitution: the sender value @@RECIP@@ and the text
    // @@SENDER@@ stay as values and are not expanded again.
    EXPECT_EQ(SubstitutePlaceholders("@@SENDER@@ @@FULLSMS@@ @@NOSUCH@@ @@", v,
                                     [](std::string_view s) { return std::string(s); }),
              "@@RECIP@@ @@SENDER@@ @@NOSUCH@@ @@");
    // In a@@@SENDER@@ the first @ stays literal and the placeholder after it is still found.
    EXPECT_EQ(SubstitutePlaceholders("a@@@SENDER@@", Values("x", ""),
                                     [](std::string_view s) { return std::string(s); }),
              "a@x");
}

TEST(CommandValuesTest, ProgramValuesStayInsideTheirArgument) {
    const CommandValues v = Values("; rm -rf / #", "$(touch /tmp/x) `id` \"q\" 'r'\r\nline");
    const std::vector<std::string> argv =
        CommandForProgram("/usr/bin/reply --from=@@SENDER@@ \"text: @@FULLSMS@@\" @@RECIP@@", v);
    // The quoted template word stays one argument although the text value holds blanks and quotes,
    // so values never split or join arguments.
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], "/usr/bin/reply");
    EXPECT_EQ(argv[1], "--from=; rm -rf / #");
    EXPECT_EQ(argv[2], "text: $(touch /tmp/x) `id` \"q\" 'r'  line");  // controls become blanks
    EXPECT_EQ(argv[3], "12345");
    // An empty value is still its own argument.
    EXPECT_EQ(CommandForProgram("prog @@SCTS@@ end", v),
              (std::vector<std::string>{"prog", "", "end"}));
}

// Splitting follows quoting without a shell. A backslash escapes inside double quotes but not
// inside single ones, shell characters stay literal, '' is one empty argument, and an unclosed
// quote runs to the end.
TEST(CommandValuesTest, CommandLinesSplitWithoutAShell) {
    struct Case {
        const char* line;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        {"\"/opt/my prog\" 'x y' z", {"/opt/my prog", "x y", "z"}},
        {"prog \"a\\\"b\" 'c\\d'", {"prog", "a\"b", "c\\d"}},
        {"prog a;b|c>d $HOME *", {"prog", "a;b|c>d", "$HOME", "*"}},
        {"prog ''", {"prog", ""}},
        {"  ", {}},
        {"prog \"unclosed arg", {"prog", "unclosed arg"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
    }
}

TEST(CommandValuesTest, DateAndTimeComeFromTheSctsOrTheFile) {
    SmsMessage m;
    m.scts = "20240131235959";
    CommandValues v = ValuesOfMessage(m, "GW1.in", 0);
    EXPECT_EQ(v.date, "20240131");
    EXPECT_EQ(v.time, "235959");
    // The message id is the file name with its .in extension swapped for .req.
    EXPECT_EQ(v.messageId, "GW1.req");
    m.scts = "240131235959+04";
    // This SCTS form is not used for the date, so it comes from the file time 86400*365, one year
    // after the epoch. Only the 197 prefix is checked because the local zone may move the date
    // across the new year.
    v = ValuesOfMessage(m, "GW1.in", 86400 * 365);
    EXPECT_EQ(v.date.size(), 8u);
    EXPECT_EQ(v.date.substr(0, 3), "197");
}

}  // namespace
}  // namespace msgrelay::inbound
