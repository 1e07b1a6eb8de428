// Credit amounts in their text form and in the credit file's two byte forms.
#include "accounts/credit_amounts.h"

#include <gtest/gtest.h>

#include <limits>

namespace msgrelay::accounts {
namespace {

// FormatCredits takes thousandths of a credit and prints at most three decimals with trailing
// zeros dropped. A zero fraction prints no point, so 12000 gives "12". The int64 minimum still
// prints its full fraction, ".808".
TEST(CreditAmountsTest, FormatShowsThousandthsWithoutTrailingZeros) {
    struct Case {
        int64_t milliCredits;
        const char* text;
    };
    const Case cases[] = {
        {12345, "12.345"},
        {12300, "12.3"},
        {12050, "12.05"},
        {12000, "12"},
        {12005, "12.005"},
        {0, "0"},
        {5, "0.005"},
        {-2500, "-2.5"},
        {-1, "-0.001"},
        {5000000000000, "5000000000"},  // beyond 32 bits of whole credits
        {std::numeric_limits<int64_t>::min(), "-9223372036854775.808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCredits(c.milliCredits), c.text) << c.milliCredits;
    }
}

// ParseCredits returns thousandths. Empty or blank text gives 1000, and text without digits gives
// 0. A fourth decimal is dropped, not rounded: 12.3456 gives 12345. Reading of the fraction stops
// at its first non-digit, letters in the whole part are skipped ("3abc.5" gives 3500), and too
// many digits clamp to the int64 maximum.
TEST(CreditAmountsTest, ParseReadsWholeCreditsAndUpToThreeDecimals) {
    struct Case {
        const char* text;
        int64_t milliCredits;
    };
    const Case cases[] = {
        {"1.5", 1500},      {"0.05", 50},
        {"-2", -2000},      {"", 1000},
        {"   ", 1000},      {"  12.345", 12345},
        {"12.3456", 12345}, {"7.", 7000},
        {"7.2x9", 7200},    {"abc", 0},
        {"3abc.5", 3500},   {"-1.25", -1250},
        {".5", 500},        {"99999999999999999999", std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCredits(c.text), c.milliCredits) << '"' << c.text << '"';
    }
    // Only the first 250 characters count: a fraction past them is not read.
    EXPECT_EQ(ParseCredits(std::string(249, '0') + "1.5"), 1000);
}

// DecodeCreditFile takes the first 8 bytes as milli-credits when at least 8 are present, and
// exactly 4 bytes as whole credits times 1000. Any other length gives 0, and a negative balance in
// either form reads as 0.
TEST(CreditAmountsTest, CreditFileFormsAndTheirOddLengths) {
    struct Case {
        std::vector<unsigned char> bytes;
        int64_t balance;
    };
    const Case cases[] = {
        {{0x39, 0x30, 0, 0, 0, 0, 0, 0}, 12345},                // current form
        {{7, 0, 0, 0}, 7000},                                   // older form: credits
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0},                          // older, negative
        {{0x18, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},  // -1000 reads as 0
        {{}, 0},
        {{7, 0, 0}, 0},
        {{7, 0, 0, 0, 0}, 0},
        {{7, 0, 0, 0, 0, 0, 0}, 0},
        {{0x39, 0x30, 0, 0, 0, 0, 0, 0, 0xAA}, 12345},  // longer: first 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeCreditFile(c.bytes.data(), c.bytes.size()), c.balance)
            << c.bytes.size() << " bytes";
    }
    // The byte checks show the encoding: -2000 is written low byte first in two's complement, so
    // its top byte is 0xFF.
    const auto encoded = EncodeCreditFile(-2000);
    EXPECT_EQ(encoded[0], 0x30);
    EXPECT_EQ(encoded[1], 0xF8);
    EXPECT_EQ(encoded[7], 0xFF);
}

}  // namespace
}  // namespace msgrelay::accounts
