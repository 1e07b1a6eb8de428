/*
 * Reads and writes the ";"-separated name=value text. SplitItems cuts it into name and value views
 * that point into the caller's text. The lookup and join functions all walk those items in order,
 * so they treat blanks, a missing "=" and an empty name the same way. AppendExtraParameter writes
 * items so that a value never holds ";", which keeps a value from splitting into items of its own.
 */
#include "inbound/extra_parameters.h"

#include <strings.h>

#include <vector>

namespace msgrelay::inbound {
namespace {

constexpr std::string_view kOptionPrefix = "SMPPOption_";
// Applied separately to the option name after the prefix and to the value, so one long item cannot
// fill the whole joined result.
constexpr size_t kOptionPartMax = 99;

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Comparing sizes first makes strncasecmp read exactly a.size() bytes of each view, so neither
    // view needs a terminating NUL.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Item {
    std::string_view name;
    std::string_view value;
};

// Splits at ";"; an item without "=" has no value and no name worth matching.
std::vector<Item> SplitItems(std::string_view extra) {
    std::vector<Item> items;
    while (!extra.empty()) {
        // For the last item find gives npos, substr(0, npos) takes the rest, and the remainder
        // becomes empty so the loop ends; "a=1; b=2" yields "a=1" and " b=2".
        const size_t end = extra.find(';');
        std::string_view item = extra.substr(0, end);
        extra = end == std::string_view::npos ? std::string_view{} : extra.substr(end + 1);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        // Only leading spaces are trimmed, so "a =1" has the name "a " and does not match "a"; an
        // "=" in first place ("=x") means an empty name and is skipped.
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // The value is everything after the first "=", so "k=a=b" gives the value "a=b".
        items.push_back({item.substr(0, equals), item.substr(equals + 1)});
    }
    return items;
}

}  // namespace

std::optional<std::string> FindExtraParameter(std::string_view extra, std::string_view name,
                                              size_t maxLength) {
    for (const Item& item : SplitItems(extra)) {
        if (EqualNoCase(item.name, name)) {
            // A present but empty value gives "" rather than nullopt, as does maxLength 0.
            return std::string(item.value.substr(0, maxLength));
        }
    }
    return std::nullopt;
}

std::optional<std::string> FindLastExtraParameter(std::string_view extra, std::string_view name,
                                                  size_t maxLength) {
    std::optional<std::string> found;
    for (const Item& item : SplitItems(extra)) {
        if (EqualNoCase(item.name, name)) {
            // Each later match overwrites the earlier one, so the last one wins.
            found = std::string(item.value.substr(0, maxLength));
        }
    }
    return found;
}

void AppendExtraParameter(std::string& extra, std::string_view name, std::string_view value) {
    if (!extra.empty()) {
        extra += "; ";
    }
    extra += name;
    extra += '=';
    for (const char c : value) {
        extra += c == ';' ? ',' : c;
    }
}

std::string JoinSmppOptionItems(std::string_view extra, size_t maxLength,
                                bool (*keep)(std::string_view name)) {
    std::string joined;
    for (const Item& item : SplitItems(extra)) {
        // The name must be longer than the prefix, so a bare "SMPPOption_" with no option name is
        // skipped.
        if (item.name.size() <= kOptionPrefix.size() ||
            !EqualNoCase(item.name.substr(0, kOptionPrefix.size()), kOptionPrefix)) {
            continue;
        }
        const std::string_view name =
            item.name.substr(kOptionPrefix.size()).substr(0, kOptionPartMax);
        if (keep != nullptr && !keep(name)) {
            continue;
        }
        std::string entry = std::string(kOptionPrefix) + std::string(name) + "=" +
                            std::string(item.value.substr(0, kOptionPartMax));
        // "; " is counted only when something is already joined. Joined 10 characters plus an
        // entry of 20 needs 32; with maxLength 30 the loop stops, and later shorter items are not
        // tried either.
        const size_t needed = joined.size() + (joined.empty() ? 0 : 2) + entry.size();
        if (needed > maxLength) {
            break;
        }
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += entry;
    }
    return joined;
}

}  // namespace msgrelay::inbound
