// The pure decisions of the bulk and delay queues, as tables over a fixed local minute.
#include <gtest/gtest.h>

#include "store/bulk_rules.h"
#include "store/delay_rules.h"

namespace msgrelay {
namespace {

// 13 December 2026, 22:27 local time.
constexpr SendTime kNow{2026, 12, 13, 22, 27};

// A date directory is due on or before today; a time directory is due when its date and HHMM
// minute are not later than kNow's minute, so a past date makes every time due.
TEST(DelayRules, DueDatesAndTimes) {
    struct Case {
        const char* date;
        const char* time;
        bool dateDue;
        bool timeDue;
    } cases[] = {
        {"20261213", "2227", true, true},   // this minute: due in its first second
        {"20261213", "2226", true, true},   // a minute ago
        {"20261213", "2228", true, false},  // next minute
        {"20261213", "0000", true, true},
        {"20261212", "2359", true, true},   // yesterday: every time at once
        {"20261212", "2359x", true, true},  // only the first 4 characters count
        {"20251231", "2300", true, true},
        {"20261214", "0000", false, false},  // tomorrow
        {"20270101", "0000", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + "/" + c.time);
        const auto date = DateDirectoryKey(c.date);
        const auto time = TimeDirectoryKey(c.time);
        // Every row's names must parse; a refusal ends the test, because the due checks would
        // otherwise dereference empty keys.
        ASSERT_TRUE(date && time);
        EXPECT_EQ(IsDateDue(*date, kNow), c.dateDue);
        EXPECT_EQ(IsTimeDue(*date, *time, kNow), c.timeDue);
    }
}

TEST(DelayRules, DirectoryNamesThatAreNotDatesOrTimes) {
    // A date name needs eight leading digits, and text after them is ignored, as the 20261213extra
    // case shows.
    for (const char* name : {"", "2026121", "2026-12-13", "x20261213", "DELAYQ"}) {
        EXPECT_FALSE(DateDirectoryKey(name)) << name;
    }
    EXPECT_EQ(DateDirectoryKey("20261213extra"), 20261213u);
    // A time name needs four leading digits, so three-digit and colon forms are refused.
    for (const char* name : {"", "227", "22:7", "ab12"}) {
        EXPECT_FALSE(TimeDirectoryKey(name)) << name;
    }
}

// The prefix and extension match in any letter case, the 12 digits are a yyyymmddhhmm minute
// compared with kNow, and anything malformed is kNotAFlag rather than waiting.
TEST(DelayRules, QDelayFlags) {
    struct Case {
        const char* name;
        DelayFlag state;
    } cases[] = {
        {"QDelay-202612132227.FLG", DelayFlag::kDue},
        {"qdelay-202612132226.flg", DelayFlag::kDue},
        {"QDelay-202612122359.FLG", DelayFlag::kDue},
        {"QDelay-202612132228.FLG", DelayFlag::kWaiting},
        {"QDelay-202612132327.FLG", DelayFlag::kWaiting},  // an hour ahead
        {"QDelay-202701010000.FLG", DelayFlag::kWaiting},
        {"QDelay-2026121322.FLG", DelayFlag::kNotAFlag},  // too few digits
        {"QDelay-20261213222x.FLG", DelayFlag::kNotAFlag},
        {"QDelay-202612132227.TXT", DelayFlag::kNotAFlag},
        {"Delay-202612132227.FLG", DelayFlag::kNotAFlag},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DelayFlagState(c.name, kNow), c.state) << c.name;
    }
}

TEST(DelayRules, MillisecondsToTheNextMinute) {
    // At an exact minute boundary a full 60000 ms is returned, never 0; 60000 * 1000 + 1500 is
    // 1500 ms into a minute, which leaves 58500.
    EXPECT_EQ(MillisecondsToNextMinute(0), 60000u);
    EXPECT_EQ(MillisecondsToNextMinute(59999), 1u);
    EXPECT_EQ(MillisecondsToNextMinute(60000 * 1000 + 1500), 58500u);
}

// A line splits at its first = into name and phone, and at the phone's first ; into phone and
// route, with leading spaces of the phone dropped. Lines without = are skipped, while names that
// leave the directory or are hidden or empty, and empty phones, are refused.
TEST(BulkRules, ListLines) {
    struct Case {
        const char* line;
        BulkLineParse::Kind kind;
        const char* name;
        const char* phone;
        const char* route;
    } cases[] = {
        {"B1234.req=447700900001", BulkLineParse::kRecipient, "B1234.req", "447700900001", ""},
        {"B1234.req=  +4477;SMPP - 127.0.0.1:1", BulkLineParse::kRecipient, "B1234.req", "+4477",
         "SMPP - 127.0.0.1:1"},
        {"a.req=1=2;r;s", BulkLineParse::kRecipient, "a.req", "1=2", "r;s"},  // first "=", ";"
        {"", BulkLineParse::kSkipped, "", "", ""},
        {"no recipient here", BulkLineParse::kSkipped, "", "", ""},
        {"../../x.req=1", BulkLineParse::kRefused, "", "", ""},
        {"dir/x.req=1", BulkLineParse::kRefused, "", "", ""},
        {"..=1", BulkLineParse::kRefused, "", "", ""},
        {".hidden.req=1", BulkLineParse::kRefused, "", "", ""},
        {"=1", BulkLineParse::kRefused, "", "", ""},
        {"x.req=", BulkLineParse::kRefused, "", "", ""},
        {"x.req=;route", BulkLineParse::kRefused, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const BulkLineParse parse = ParseBulkListLine(c.line);
        EXPECT_EQ(parse.kind, c.kind);
        if (c.kind == BulkLineParse::kRecipient) {
            EXPECT_EQ(parse.line.name, c.name);
            EXPECT_EQ(parse.line.phone, c.phone);
            EXPECT_EQ(parse.line.route, c.route);
        }
        if (c.kind == BulkLineParse::kRefused) {
            // Every refusal carries a non-empty reason text.
            EXPECT_STRNE(parse.reason, "");
        }
    }
    // The digits alone are kMaxBulkLineBytes long, so with the x.req= prefix the line is six bytes
    // longer and must be refused.
    EXPECT_EQ(ParseBulkListLine("x.req=" + std::string(kMaxBulkLineBytes, '1')).kind,
              BulkLineParse::kRefused);
}

// Every @@CTR@@, in any case, becomes the number; without one, several templates get -number
// before the extension. Names must end in .req in any letter case and have a non-empty stem.
TEST(BulkRules, OutputNames) {
    struct Case {
        const char* line;
        unsigned number;
        unsigned templates;
        const char* name;  // nullptr: refused
    } cases[] = {
        {"SAR-B447-1f-2-@@CTR@@.req", 1, 2, "SAR-B447-1f-2-1.req"},
        {"SAR-B447-1f-2-@@CTR@@.req", 2, 2, "SAR-B447-1f-2-2.req"},
        {"x-@@ctr@@-@@CTR@@.req", 12, 20, "x-12-12.req"},
        {"B0000ABCD.req", 1, 1, "B0000ABCD.req"},
        // Several templates and no placeholder: each template its own name.
        {"B0000ABCD.req", 1, 2, "B0000ABCD-1.req"},
        {"B0000ABCD.req", 2, 2, "B0000ABCD-2.req"},
        {"B0000ABCD.REQ", 1, 1, "B0000ABCD.REQ"},
        // Names the route threads would never find, or that are not one component.
        {"B0000ABCD.txt", 1, 1, nullptr},
        {"B0000ABCD", 1, 1, nullptr},
        {".req", 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + std::to_string(c.number));
        const auto name = BulkOutputName(c.line, c.number, c.templates);
        if (c.name == nullptr) {
            // gtest evaluates the streamed message only when the check fails, that is when name
            // holds a value, so *name is never applied to an empty optional.
            EXPECT_FALSE(name) << *name;
        } else {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, c.name);
        }
    }
}

TEST(BulkRules, OutputFileAddsTheRecipientAsKeysThatCannotAddOthers) {
    // The phone literal is split after \x01 because the following 00 would otherwise be read as
    // part of the hex escape; the expected output shows the control byte removed, leaving 447700.
    BulkListLine line{"x.req",
                      "4477\x01"
                      "00",
                      "SMPP - a"};
    EXPECT_EQ(BulkOutputFile("[SMS]\r\nData=Hi\r\n", line),
              "[SMS]\r\nData=Hi\r\nPhoneNumber=447700\r\nSMSCRoute=SMPP - a\r\n");
    // A template without its last line end still gives whole lines; no route, no SMSCRoute.
    line.route.clear();
    EXPECT_EQ(BulkOutputFile("[SMS]\r\nData=Hi", line),
              "[SMS]\r\nData=Hi\r\nPhoneNumber=447700\r\n");
}

TEST(BulkRules, PacingThreshold) {
    // The threshold is half the count rounded down, but never below 2: 10000 gives 5000, 5 gives
    // 2, and 3 and 0 also give 2.
    EXPECT_EQ(BulkPacingThreshold(10000), 5000u);
    EXPECT_EQ(BulkPacingThreshold(5), 2u);
    EXPECT_EQ(BulkPacingThreshold(3), 2u);
    EXPECT_EQ(BulkPacingThreshold(0), 2u);
}

}  // namespace
}  // namespace msgrelay
