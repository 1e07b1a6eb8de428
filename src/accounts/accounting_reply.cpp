/*
 * Pulls items out of the accounting service's reply body and merges option changes into a
 * ";"-separated option string. Every reader starts from FindItem, which returns the offset just
 * past a case-insensitive match of the name that no name character precedes. The readers then take
 * a number, a run of digits and dots, or text that TextAt cuts at a control character, "<", ">"
 * or, for options, ";". ReplyOptionItems yields the name/value pairs that ApplyOptionChanges
 * takes.
 */
#include "accounts/accounting_reply.h"

#include <strings.h>

#include <cctype>

namespace msgrelay::accounts {
namespace {

constexpr std::string_view kOptionPrefix = "SMPPOption_";
constexpr size_t kOptionNameMax = 99;

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The offset just past the first `name` (without regard to case) that starts an item, from
// `from` on; npos when none.
size_t FindItem(std::string_view body, std::string_view name, size_t from = 0) {
    while (from + name.size() <= body.size()) {
        size_t at = std::string_view::npos;
        for (size_t i = from; i + name.size() <= body.size(); ++i) {
            if (strncasecmp(body.data() + i, name.data(), name.size()) == 0) {
                at = i;
                break;
            }
        }
        if (at == std::string_view::npos) {
            return std::string_view::npos;
        }
        // A match preceded by a letter, digit or "_" is the tail of a longer name, so the search
        // resumes one character on; in "PhotoTo=x;To=y" the match for "To=" at offset 5 is skipped
        // and the one at 10 is taken.
        if (at == 0 || !IsNameChar(body[at - 1])) {
            return at + name.size();
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

bool EndsText(char c) {
    return static_cast<unsigned char>(c) < ' ' || c == '<' || c == '>';
}

std::string TrimTrailing(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

std::string TextAt(std::string_view body, size_t start, bool endAtSemicolon) {
    size_t end = start;
    while (end < body.size() && end - start < kReplyValueMax && !EndsText(body[end]) &&
           !(endAtSemicolon && body[end] == ';')) {
        ++end;
    }
    return TrimTrailing(std::string(body.substr(start, end - start)));
}

int DigitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16) {
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
    }
    return -1;
}

}  // namespace

bool ReplyHas(std::string_view body, std::string_view name) {
    return FindItem(body, name) != std::string_view::npos;
}

std::optional<uint32_t> ReplyErrorCode(std::string_view body) {
    size_t at = FindItem(body, "SMPPErrorCode=");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) {
        ++at;
    }
    // When the item is present but no digit follows, the result is 0, not nullopt.
    uint64_t value = 0;
    unsigned base = 10;
    for (; at < body.size(); ++at) {
        const char c = body[at];
        // An "x" anywhere discards the digits before it: "0x1F" gives 31, and "12x5" gives 5.
        if (c == 'x' || c == 'X') {
            value = 0;
            base = 16;
            continue;
        }
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            break;
        }
        value = value * base + static_cast<unsigned>(digit);
        // Clamping after every digit keeps value within 32 bits before the next multiply, so the
        // uint64_t cannot overflow however many digits follow.
        if (value > 0xFFFFFFFFu) {
            value = 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::string> ReplyText(std::string_view body, std::string_view name) {
    const size_t at = FindItem(body, name);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return TextAt(body, at, false);
}

std::string ReplyCharge(std::string_view body) {
    // An absent item gives npos, which fails the loop test at once, so the result is an empty
    // string.
    size_t at = FindItem(body, "RouteCharge=");
    std::string charge;
    while (at < body.size() && charge.size() < kReplyValueMax &&
           (std::isdigit(static_cast<unsigned char>(body[at])) != 0 || body[at] == '.')) {
        charge += body[at++];
    }
    return charge;
}

std::vector<std::pair<std::string, std::string>> ReplyOptionItems(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> items;
    size_t from = 0;
    while (true) {
        const size_t afterPrefix = FindItem(body, kOptionPrefix, from);
        if (afterPrefix == std::string_view::npos) {
            return items;
        }
        // The name keeps "SMPPOption_", and the 99-character limit counts it.
        const size_t start = afterPrefix - kOptionPrefix.size();
        size_t end = afterPrefix;
        while (end < body.size() && IsNameChar(body[end])) {
            ++end;
        }
        // Scanning resumes after the name whether or not it is accepted, so each candidate is
        // looked at once.
        from = end;
        if (end == afterPrefix || end >= body.size() || body[end] != '=' ||
            end - start > kOptionNameMax) {
            continue;  // not an item: no name after the prefix, no "=", or too long a name
        }
        items.emplace_back(std::string(body.substr(start, end - start)),
                           TextAt(body, end + 1, true));
    }
}

std::string ApplyOptionChanges(std::string_view optionString,
                               const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> items;
    while (!optionString.empty()) {
        const size_t end = optionString.find(';');
        // Empty pieces, such as those from ";;" or a leading ";", are dropped. When no ";" is
        // left, find gives npos, substr takes the rest and the loop ends.
        if (end != 0) {
            items.emplace_back(optionString.substr(0, end));
        }
        optionString =
            end == std::string_view::npos ? std::string_view() : optionString.substr(end + 1);
    }
    for (const auto& [name, value] : changes) {
        bool found = false;
        for (auto item = items.begin(); item != items.end(); ++item) {
            const size_t equals = item->find('=');
            // An item without "=" compares as a whole.
            const std::string_view itemName = std::string_view(*item).substr(0, equals);
            if (itemName.size() == name.size() &&
                strncasecmp(itemName.data(), name.data(), name.size()) == 0) {
                found = true;
                if (value.empty()) {
                    items.erase(item);
                } else {
                    *item = name + "=" + value;
                }
                // Breaking right after erase keeps the erased iterator from being advanced. It
                // also means only the first item of a repeated name is changed.
                break;
            }
        }
        if (!found && !value.empty()) {
            items.push_back(name + "=" + value);
        }
    }
    // For "a=1;;B=2" with changes ("b","3") and ("c",""), the items are "a=1" and "B=2". "B=2"
    // becomes "b=3" in the change's spelling, and "c" is neither found nor added, giving
    // "a=1;b=3".
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty()) {
            joined += ';';
        }
        joined += item;
    }
    return joined;
}

}  // namespace msgrelay::accounts
