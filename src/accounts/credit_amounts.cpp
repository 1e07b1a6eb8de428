/*
 * Converts milli-credit amounts between int64_t, decimal text and the credit file's bytes. The
 * arithmetic is held at the ends of the 64-bit range instead of wrapping, and ParseCredits relies
 * on SubtractCredits for that when it adds the fraction.
 */
#include "accounts/credit_amounts.h"

#include <cctype>
#include <limits>

namespace msgrelay::accounts {
namespace {

constexpr size_t kParsedTextLimit = 250;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

}  // namespace

std::string FormatCredits(int64_t milliCredits) {
    std::string text;
    // The magnitude as unsigned, so the most negative value has one too.
    uint64_t magnitude = static_cast<uint64_t>(milliCredits);
    if (milliCredits < 0) {
        text.push_back('-');
        // Unsigned negation: for -2500 the cast gives 2^64-2500, and 0 minus that is 2500.
        magnitude = 0 - magnitude;
    }
    text += std::to_string(magnitude / 1000);
    // For 12050, f is 50. The tenths digit "0" is written, then "5" because 50 % 100 is not 0; the
    // last digit is skipped because 50 % 10 is 0, giving "12.05".
    const unsigned f = static_cast<unsigned>(magnitude % 1000);
    if (f != 0) {
        text += '.';
        text += static_cast<char>('0' + f / 100);
        if (f % 100 != 0) {
            text += static_cast<char>('0' + (f % 100) / 10);
            if (f % 10 != 0) {
                text += static_cast<char>('0' + f % 10);
            }
        }
    }
    return text;
}

int64_t ParseCredits(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    // Text that is empty or only white space takes the default charge. A lone "-" gives 0.
    if (i == text.size()) {
        return kDefaultMessageCharge;
    }
    const bool negative = text[i] == '-';
    if (negative) {
        ++i;
    }
    const std::string_view rest = text.substr(i, kParsedTextLimit);
    size_t pos = 0;
    int64_t whole = 0;
    for (; pos < rest.size() && std::isdigit(static_cast<unsigned char>(rest[pos])); ++pos) {
        const int digit = rest[pos] - '0';
        // The test before multiplying holds whole at kMax once the next digit would overflow.
        whole = whole > (kMax - digit) / 10 ? kMax : whole * 10 + digit;
    }
    int64_t result = whole > kMax / 1000 ? kMax : whole * 1000;
    const size_t dot = rest.find('.');
    if (dot != std::string_view::npos) {
        int64_t weight = 100;
        for (size_t d = dot + 1; d < rest.size() && d <= dot + 3; ++d, weight /= 10) {
            if (!std::isdigit(static_cast<unsigned char>(rest[d]))) {
                break;
            }
            // Subtracting the negated digit adds it with saturation: for "0.05" the weights 100
            // and 10 add 0 and then 50.
            result = SubtractCredits(result, -(rest[d] - '0') * weight);
        }
    }
    return negative ? -result : result;
}

int64_t DecodeCreditFile(const unsigned char* bytes, size_t size) {
    int64_t balance = 0;
    if (size >= kCreditFileBytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < kCreditFileBytes; ++i) {
            v |= uint64_t{bytes[i]} << (8 * i);
        }
        balance = static_cast<int64_t>(v);
    } else if (size == kLegacyCreditFileBytes) {
        const uint32_t v = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                           uint32_t{bytes[3]} << 24;
        // The older file held whole credits, and a 32-bit value times 1000 always fits in 64 bits.
        balance = int64_t{static_cast<int32_t>(v)} * 1000;
    }
    return balance < 0 ? 0 : balance;
}

std::array<unsigned char, kCreditFileBytes> EncodeCreditFile(int64_t balance) {
    std::array<unsigned char, kCreditFileBytes> bytes{};
    const auto v = static_cast<uint64_t>(balance);
    for (size_t i = 0; i < kCreditFileBytes; ++i) {
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    return bytes;
}

int64_t SubtractCredits(int64_t a, int64_t b) {
    int64_t result;
    // Overflow needs a and b of opposite signs, so b < 0 means the true result lies above kMax.
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? kMax : std::numeric_limits<int64_t>::min();
    }
    return result;
}

}  // namespace msgrelay::accounts
