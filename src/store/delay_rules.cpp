/*
 * Turns delay directory and flag names into numeric keys and compares them with a local minute.
 * Dates become YYYYMMDD and times hhmm as plain integers, so numeric order is time order.
 */
#include "store/delay_rules.h"

#include <cctype>

#include "core/text_case.h"

namespace msgrelay {
namespace {

// Only the first `count` characters are read: "0930x" gives 930 for count 4. Eight digits stay
// below 2^32.
std::optional<uint32_t> Digits(std::string_view text, size_t count) {
    if (text.size() < count) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

uint32_t DateKey(const SendTime& t) {
    return static_cast<uint32_t>((t.year * 100 + t.month) * 100 + t.day);
}

uint32_t TimeKey(const SendTime& t) {
    return static_cast<uint32_t>(t.hour * 100 + t.minute);
}

}  // namespace

SendTime LocalMinute(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // struct tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::optional<uint32_t> DateDirectoryKey(std::string_view name) {
    return Digits(name, 8);
}

std::optional<uint32_t> TimeDirectoryKey(std::string_view name) {
    return Digits(name, 4);
}

bool IsDateDue(uint32_t dateKey, const SendTime& now) {
    return dateKey <= DateKey(now);
}

bool IsTimeDue(uint32_t dateKey, uint32_t timeKey, const SendTime& now) {
    return dateKey < DateKey(now) || (dateKey == DateKey(now) && timeKey <= TimeKey(now));
}

DelayFlag DelayFlagState(std::string_view name, const SendTime& now) {
    constexpr std::string_view kPrefix = "QDelay-";
    constexpr std::string_view kSuffix = ".FLG";
    if (!StartsWithNoCaseAscii(name, kPrefix) || name.size() < kSuffix.size() ||
        !EndsWithNoCaseAscii(name, kSuffix)) {
        return DelayFlag::kNotAFlag;
    }
    // The stamp still ends in ".FLG". Only its first 12 characters are read, so anything between
    // the digits and the suffix is not checked.
    const std::string_view stamp = name.substr(kPrefix.size());
    const auto date = Digits(stamp, 8);
    const auto time = stamp.size() >= 12 ? Digits(stamp.substr(8), 4) : std::nullopt;
    if (!date || !time) {
        return DelayFlag::kNotAFlag;
    }
    return IsTimeDue(*date, *time, now) ? DelayFlag::kDue : DelayFlag::kWaiting;
}

unsigned MillisecondsToNextMinute(int64_t nowMs) {
    // The double modulo keeps a negative time within 0..59999: 125000 gives 5000 into the minute
    // and 55000 to wait. Exactly on a minute it returns a full 60000, never 0.
    const int64_t intoMinute = ((nowMs % 60000) + 60000) % 60000;
    return static_cast<unsigned>(60000 - intoMinute);
}

}  // namespace msgrelay
