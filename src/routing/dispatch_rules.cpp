/*
 * Text rules a route thread applies to one message before submitting it, written as free functions
 * over string_view that keep no state between calls. Three private helpers support them: a digit
 * reader that stops growing instead of wrapping, used by the send interval; a comma splitter that
 * keeps empty items, used by the prefix rules and the sender choice; and a trimmer of spaces and
 * tabs, used when sender items are compared. Every function builds its result from its arguments
 * alone, so none depends on another having run first.
 */
#include "routing/dispatch_rules.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/settings.h"
#include "routing/route_list.h"

namespace msgrelay::routing {
namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Digits from `*pos` on, saturating; the position moves past them.
uint64_t ReadDigits(std::string_view text, size_t* pos) {
    uint64_t value = 0;
    while (*pos < text.size() && IsDigit(text[*pos])) {
        // Once the value reaches 10^12 the remaining digits are still stepped over but no longer
        // added, so the value stays below about 10^13. A 25-digit count therefore never wraps the
        // 64-bit value.
        if (value < 1000000000000ULL) {
            value = value * 10 + static_cast<uint64_t>(text[*pos] - '0');
        }
        ++*pos;
    }
    return value;
}

// Empty items are kept. "a,,b" gives "a", "", "b"; "a," gives "a", ""; and an empty text gives one
// empty item rather than none. The `start <= size` test is what produces the final empty item
// after a trailing separator.
std::vector<std::string_view> SplitItems(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of(separators, start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        items.push_back(text.substr(start, stop - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return items;
}

// Only spaces and tabs are removed; other whitespace is kept.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Worked values: "10/2" gives 2000 / 10 = 200 ms; "3" gives 1000 / 3 = 333 ms, because the
// division is integer; "2000" gives 0, which means no limit; "5/0" gives seconds 0 and so interval
// 0.
uint32_t SendIntervalMs(std::string_view limit) {
    if (limit.empty() || !IsDigit(limit[0])) {
        return 0;
    }
    size_t pos = 0;
    const uint64_t count = ReadDigits(limit, &pos);
    if (count == 0) {
        return 0;
    }
    while (pos < limit.size() && limit[pos] == ' ') {
        ++pos;
    }
    uint64_t seconds = 1;
    if (pos < limit.size() && limit[pos] == '/') {
        ++pos;
        size_t digitsAt = pos;
        const uint64_t parsed = ReadDigits(limit, &pos);
        // Comparing positions separates "5/" (no digits, seconds stay 1, 200 ms) from "5/0"
        // (seconds 0).
        if (pos > digitsAt) {
            seconds = parsed;
        }
    }
    // Seconds are capped near 10^13 by ReadDigits, so the product with 1000 fits in 64 bits.
    // "1/100000" gives 10^8 ms, which the next line clamps to 86 400 000.
    const uint64_t interval = seconds * 1000 / count;
    // A day between two messages is as slow as any route is ever throttled.
    return static_cast<uint32_t>(interval > 86400000ULL ? 86400000ULL : interval);
}

// rfind uses the last colon, so "sip:tel:+123" keeps "+123". A "+" is kept only while nothing has
// been kept yet: "12+34" gives "1234", "a+1" gives "+1". A recipient without digits gives "".
std::string CleanRecipient(std::string_view recipient) {
    const size_t colon = recipient.rfind(':');
    if (colon != std::string_view::npos) {
        recipient.remove_prefix(colon + 1);
    }
    std::string clean;
    for (size_t i = 0; i < recipient.size(); ++i) {
        const char c = recipient[i];
        if (IsDigit(c) || (c == '+' && clean.empty())) {
            clean.push_back(c);
        }
    }
    return clean;
}

// Leading spaces are stripped but not tabs, and "to" starts after the first colon, so it may
// itself contain colons. Rules are tried in list order. With "0:44,:00", "0123" becomes "44123",
// and any other address gets "00" in front.
std::string ApplyPrefixConversion(std::string_view rules, std::string_view address) {
    for (std::string_view item : SplitItems(rules, ",")) {
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view from = item.substr(0, colon);
        const std::string_view to = item.substr(colon + 1);
        if (address.substr(0, from.size()) == from) {
            return std::string(to) + std::string(address.substr(from.size()));
        }
    }
    return std::string(address);
}

// The "; " separator goes in only once the text is non-empty, so a message with no SMPP options
// and only a validity gives "Validity=…". The cut counts bytes and can end inside an item.
std::string BuildSubmitOptions(const SmsMessage& message, std::string_view validity) {
    std::string options = message.smppOptions;
    const auto add = [&](std::string_view key, std::string_view value) {
        if (value.empty()) {
            return;
        }
        if (!options.empty()) {
            options += "; ";
        }
        options += key;
        options += value;
    };
    add("LocalUser=", message.submitUser);
    add("ServiceType=", message.serviceType);
    add("Validity=", validity);
    if (options.size() > kSubmitOptionsLimit) {
        options.resize(kSubmitOptionsLimit);
    }
    return options;
}

// With senderOverride the message's sender is returned without checking the list. Otherwise list
// items are trimmed before the case-blind comparison, but the message's sender is compared as
// given.
std::string ChooseSender(std::string_view messageSender, std::string_view senderAddressList,
                         bool senderOverride) {
    const std::vector<std::string_view> items = SplitItems(senderAddressList, ",");
    if (!messageSender.empty()) {
        if (senderOverride) {
            return std::string(messageSender);
        }
        for (std::string_view item : items) {
            if (route_text::EqualNoCase(TrimBlanks(item), messageSender)) {
                return std::string(messageSender);
            }
        }
    }
    return items.empty() ? std::string() : std::string(TrimBlanks(items.front()));
}

// Values that parse to zero or less count as 0. "3" and "0" give 3 and 0 (three instances); "100"
// and "2" give 64 and 2.
ConnectionCounts ParseConnectionCounts(std::string_view transmitterCount,
                                       std::string_view receiverCount) {
    const auto count = [](std::string_view value) -> unsigned {
        const long parsed = ParseNumberSetting(value);
        return parsed <= 0 ? 0u
                           : static_cast<unsigned>(std::min<long>(parsed, kMaxConnectionsPerRoute));
    };
    ConnectionCounts counts;
    counts.transmitters = count(transmitterCount);
    counts.receivers = count(receiverCount);
    // Only both zero falls back to one of each; a single zero stays zero.
    if (counts.transmitters == 0 && counts.receivers == 0) {
        counts.transmitters = 1;
        counts.receivers = 1;
    }
    return counts;
}

}  // namespace msgrelay::routing
