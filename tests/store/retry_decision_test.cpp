/*
 * Tests RejectCodeList parsing and matching in its SMPP hex and decimal forms. They also test
 * ShouldGiveUp, which decides from the result code, the count of earlier failures, the message's
 * age, a reject list and an attempt limit whether a failed message stops being retried. Negative
 * results are the link outcomes, such as a lost link or a failed connect. Another check counts
 * sends in a loop to show that a message gets at most the limit plus one attempts. The last test
 * loads [SMSGW] and per-route settings, with route values replacing the global ones.
 */
#include "store/retry_decision.h"

#include <gtest/gtest.h>

#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

// text is the list as configured, result is the code tested against it, and matches is the
// expected outcome.
struct ListCase {
    const char* text;
    RejectListForm form;
    int64_t result;
    bool matches;
};

// "100000000" has nine hex digits, more than 32 bits, so it matches nothing. "All" matches
// case-insensitively but must be the whole item, which is why "Allx" fails. In decimal form, "All"
// also matches 0x58 and 0x14, which the hex form leaves out; negative results are excluded in both
// forms.
TEST(RejectCodeListTest, ItemsMatchAsTheirFormReadsThem) {
    constexpr auto hex = RejectListForm::kSmppHex;
    constexpr auto dec = RejectListForm::kDecimal;
    const ListCase cases[] = {
        // "0x" and leading zeros drop away, blanks around items too; "," and ";" both separate.
        {"0x000B, 45", hex, 0x0B, true},
        {"0x000B, 45", hex, 0x45, true},
        {"0x000B, 45", hex, 0x0A, false},
        {"0x000B, 45", hex, 45, false},  // 45 is hexadecimal here
        {" 0b ;0X58", hex, 0x0B, true},
        {" 0b ;0X58", hex, 0x58, true},
        {"000", hex, 0, true},
        {"ffffffff", hex, -1, true},  // a result is printed as 32 bits
        // Items that are not numbers of the form match nothing.
        {"0x", hex, 0, false},
        {"xyz, 1G", hex, 0x1, false},
        {"100000000", hex, 0, false},
        {"", hex, 0x0B, false},
        {" , ;", hex, 0, false},
        // "All": every SMSC result except throttling, a full queue and the link results.
        {"All", hex, 0x0B, true},
        {"all", hex, 0x45, true},
        {"ALL", hex, 0x14, false},
        {"All", hex, 0x58, false},
        {"All", hex, -1, false},
        {"All", hex, -2, false},
        {"All", hex, -3, false},
        {"All, 58", hex, 0x58, true},  // listed explicitly
        {"Allx", hex, 0x0B, false},
        // Decimal lists (UCP, CIMD).
        {"45; 11", dec, 45, true},
        {"45; 11", dec, 0x45, false},
        {"45; 11", dec, 11, true},
        {"0x0B", dec, 11, false},
        {"All", dec, 0x58, true},
        {"All", dec, 0x14, true},
        {"All", dec, -2, false},
    };
    for (const ListCase& c : cases) {
        EXPECT_EQ(RejectCodeList::Parse(c.text, c.form).Matches(c.result), c.matches)
            << "\"" << c.text << "\" " << (c.form == hex ? "hex" : "decimal") << " result "
            << c.result;
    }
}

struct GiveUpCase {
    const char* why;
    int64_t code;
    uint32_t previousCount;
    bool tooOld;
    const char* rejectList;
    bool giveUp;
};

// The limit is 20. Ordinary errors give up once previousCount reaches 20, but throttling (0x58)
// and a full queue (0x14) ignore the count and stop only when tooOld is set. 0x0B, 0x0A and 0x66
// are final on the first failure. Listed codes are final at once, and "All" does not cover 0x58 or
// -1 unless they are named.
TEST(ShouldGiveUpTest, ErrorCodesCountsAndAge) {
    const GiveUpCase cases[] = {
        {"throttled with a count far beyond the limit is retried", 0x58, 100000, false, "", false},
        {"queue full with a count beyond the limit is retried", 0x14, 21, false, "", false},
        {"throttled but too old", 0x58, 0, true, "", true},
        {"invalid destination on the first failure", 0x0B, 0, false, "", true},
        {"invalid source on the first failure", 0x0A, 0, false, "", true},
        {"receiver rejected on the first failure", 0x66, 0, false, "", true},
        {"other error with attempts left", 0x45, 19, false, "", false},
        {"other error at the limit", 0x45, 20, false, "", true},
        {"lost link with attempts left", -2, 0, false, "", false},
        {"lost link at the limit", -2, 20, false, "", true},
        {"too old", 0x45, 0, true, "", true},
        {"listed code on the first failure", 0x45, 0, false, "0x000B, 45", true},
        {"All: any SMSC error", 0x45, 0, false, "All", true},
        {"All leaves throttling alone", 0x58, 0, false, "All", false},
        {"All leaves a failed connect alone", -1, 0, false, "All", false},
        {"an explicit 58 makes throttling final", 0x58, 0, false, "58", true},
    };
    for (const GiveUpCase& c : cases) {
        const RejectCodeList list = RejectCodeList::Parse(c.rejectList, RejectListForm::kSmppHex);
        EXPECT_EQ(ShouldGiveUp(c.code, c.previousCount, c.tooOld, list, 20), c.giveUp) << c.why;
    }
}

// With maxAttempts 3, recorded counts 0, 1 and 2 retry and count 3 gives up, so the loop makes 4
// sends. The cap of 1000 ends the loop if ShouldGiveUp never returns true.
TEST(ShouldGiveUpTest, MessageGetsAtMostMaxAttemptsPlusOne) {
    const RejectCodeList none;
    for (const int64_t maxAttempts : {0, 1, 3, 20}) {
        // Send, fail, decide with the count of the failures recorded before this one.
        int64_t sends = 0;
        for (uint32_t recorded = 0; sends < 1000; ++recorded) {
            ++sends;
            if (ShouldGiveUp(0x45, recorded, false, none, maxAttempts)) {
                break;
            }
        }
        EXPECT_EQ(sends, maxAttempts + 1) << "RetryMaxAttempts " << maxAttempts;
    }
}

// The overload that takes a route name reads the limits from the configuration. Route "a" uses its
// own limit of 3 and its own list, 0x51, which replaces the global 50. Route "b" has an empty list
// value, so it falls back to the global list and also uses the global limit of 20. Throttling at
// route "a" is retried even after 5000 failures.
TEST(ShouldGiveUpTest, RouteSettingsOverrideTheGlobalOnes) {
    GatewayHome home(
        "[SMSGW]\r\nRetryMaxAttempts=20\r\nSMPPRejectErrorCodes=50\r\n"
        "[SMPP - a:1]\r\nRetryMaxAttempts=3\r\nSMPPRejectErrorCodes=0x51\r\n"
        "[SMPP - b:1]\r\nSMPPRejectErrorCodes=\r\n");
    struct Case {
        const char* route;
        int64_t code;
        uint32_t previousCount;
        bool giveUp;
    };
    const Case cases[] = {
        {"SMPP - a:1", 0x45, 3, true},                                   // route limit 3
        {"SMPP - a:1", 0x45, 2, false}, {"SMPP - b:1", 0x45, 3, false},  // global limit 20
        {"SMPP - b:1", 0x45, 20, true}, {"SMPP - a:1", 0x51, 0, true},   // the route's own list
        {"SMPP - a:1", 0x50, 0, false},                                  // replaces the global one
        {"SMPP - b:1", 0x50, 0, true},  // empty route value: the global list
        {"SMPP - b:1", 0x51, 0, false}, {"SMPP - a:1", 0x58, 5000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldGiveUp(c.code, c.previousCount, false, c.route), c.giveUp)
            << c.route << " code " << c.code << " count " << c.previousCount;
    }
}

}  // namespace
}  // namespace msgrelay
