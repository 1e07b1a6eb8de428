// The text of alert mails: the Date header in every kind of zone, the closing date line, and the
// spool and SMTP forms byte for byte.
#include "alerts/alert_mail_format.h"

#include <gtest/gtest.h>

namespace msgrelay::alerts {
namespace {

// Monday 14 December 2026, 04:05:06 local, `offset` seconds east of UTC.
std::tm At(long offset, int hour = 4, int minute = 5) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_wday = 1;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 6;
    local.tm_gmtoff = offset;
    return local;
}

TEST(AlertMailFormat, DateZoneIsPlusEastAndMinusWestOfUtc) {
    const struct {
        long offset;
        const char* zone;
    } kCases[] = {
        {0, "+0000"},          // UTC
        {3600, "+0100"},       // Central Europe, east
        {-5 * 3600, "-0500"},  // New York, west
        {19800, "+0530"},      // India: half hours
        {-34200, "-0930"},     // Marquesas
        {45900, "+1245"},      // Chatham: quarter hours
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Rfc822Date(At(c.offset)), std::string("Mon, 14 Dec 2026 04:05:06 ") + c.zone)
            << c.offset;
    }
    std::tm firstOfMonth = At(0);
    firstOfMonth.tm_mday = 1;
    firstOfMonth.tm_wday = 2;
    EXPECT_EQ(Rfc822Date(firstOfMonth), "Tue, 1 Dec 2026 04:05:06 +0000");  // day not padded
}

TEST(AlertMailFormat, ClosingLineHasTheMonthNameAndMinutes) {
    EXPECT_EQ(LocalDateAndTime(At(0, 9, 7)), "December 14, 2026 @ 09:07");
}

TEST(AlertMailFormat, SpoolFileHasItsRecipientTwiceThenTheHeadersAndText) {
    EXPECT_EQ(SpoolMailText("ops@example.com", "msgrelay@example.com", 1, "Queue stuck", At(3600)),
              "To: ops@example.com\r\n"
              "X-MMSC-RCPT-TO: ops@example.com\r\n"
              "Date: Mon, 14 Dec 2026 04:05:06 +0100\r\n"
              "From: msgrelay@example.com\r\n"
              "Subject:  msgrelay Alert - ERROR\r\n"
              "\r\n"
              "Queue stuck\r\n"
              "December 14, 2026 @ 04:05\r\n");
}

TEST(AlertMailFormat, SmtpMessageNamesEveryRecipientAndTheMailer) {
    // A bare LF in the text becomes CR LF: mail servers refuse bare line feeds.
    EXPECT_EQ(SmtpMailText({"a@example.com", "b@example.com"}, "gw@example.com", "msgrelay 1.2", 0,
                           "line one\nline two", At(-18000)),
              "From: gw@example.com\r\n"
              "To: a@example.com, b@example.com\r\n"
              "Date: Mon, 14 Dec 2026 04:05:06 -0500\r\n"
              "X-Mailer: msgrelay 1.2\r\n"
              "Subject:  msgrelay Alert - Information\r\n"
              "\r\n"
              "line one\r\nline two\r\n"
              "December 14, 2026 @ 04:05\r\n");
}

TEST(AlertMailFormat, LevelWords) {
    EXPECT_EQ(AlertLevelWord(0), "Information");
    EXPECT_EQ(AlertLevelWord(1), "ERROR");
    EXPECT_EQ(AlertLevelWord(2), "Warning");
    EXPECT_EQ(AlertLevelWord(7), "Warning");
}

}  // namespace
}  // namespace msgrelay::alerts
