/*
 * Converts SmsDateTime to and from the 14-digit text that queue files store.
 */
#include "store/store_time.h"

#include <cstdio>

namespace msgrelay {

std::string FormatCompactTime(const SmsDateTime& t) {
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

SmsDateTime ParseCompactTime(std::string_view text) {
    // Only the first 14 characters are read, so longer text is accepted and the rest is ignored.
    if (text.size() < 14) {
        return kDefaultStoredTime;
    }
    int digits[14];
    for (int i = 0; i < 14; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return kDefaultStoredTime;
        }
        digits[i] = text[i] - '0';
    }
    auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            value = value * 10 + digits[i];
        }
        return value;
    };
    // Values are not range-checked: "99999999999999" gives month 99 and day 99.
    return {number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2), number(12, 2)};
}

}  // namespace msgrelay
