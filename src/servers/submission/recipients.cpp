/*
 * Turns the raw recipient and sender parameters into the addresses that get queued.
 * ExpandRecipients splits the value on separators and checks each entry. NormaliseAddress takes an
 * optional :port suffix and keeps only the digits and a leading '+', and ApplyPrefixRules then
 * rewrites the prefix. ResolveSender runs the same rules on a sender and then limits it to the
 * forced sender list.
 */
#include "servers/submission/recipients.h"

#include <strings.h>

namespace msgrelay::submission {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A comma, a semicolon or any byte below '!', which covers spaces and control bytes. Bytes above
// 127 are not separators because of the unsigned cast.
bool IsSeparator(char c) {
    return c == ',' || c == ';' || static_cast<unsigned char>(c) < '!';
}

// "a.b.c.d" with four decimal fields of at most 255, the first not 0.
bool IsDottedAddress(std::string_view text) {
    unsigned fields = 0;
    unsigned first = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view field = text.substr(at, end - at);
        if (field.empty() || field.size() > 3) {
            return false;
        }
        unsigned value = 0;
        for (const char c : field) {
            if (!IsDigit(c)) {
                return false;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) {
            return false;
        }
        if (fields == 0) {
            first = value;
        }
        ++fields;
        at = end + 1;
    }
    return fields == 4 && first != 0;
}

// Strips every byte up to and including the space from both ends.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Apart from a dotted address, this allows an optional port of 1 to 5 digits after the last ':'.
// Before it, only digits, a leading '+' and '-', '.', '(' or ')' are allowed, with at least
// kMinRecipientDigits digits. "+1-555-0100:9200" passes, but an inner space fails.
bool IsPlausibleRecipient(std::string_view entry) {
    entry = Trim(entry);
    if (IsDottedAddress(entry)) {
        return true;
    }
    const size_t colon = entry.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = entry.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        entry = entry.substr(0, colon);
    }
    size_t digits = 0;
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (IsDigit(c)) {
            ++digits;
        } else if (!(c == '+' && i == 0) && c != '-' && c != '.' && c != '(' && c != ')') {
            return false;
        }
    }
    return digits >= kMinRecipientDigits;
}

// An empty sender is allowed. An all-digit sender, with an optional leading '+', is limited to
// kMaxNumericSender digits. Any other sender must fit kMaxAlphanumericSender, must not be blank
// and may use only printable ASCII.
bool IsValidSender(std::string_view sender) {
    if (sender.empty()) {
        return true;
    }
    const std::string_view number = sender.front() == '+' ? sender.substr(1) : sender;
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) {
        return number.size() <= kMaxNumericSender;
    }
    if (sender.size() > kMaxAlphanumericSender || Trim(sender).empty()) {
        return false;
    }
    for (const char c : sender) {
        if (c < ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// Runs of separators are skipped, so there are no empty entries. Each entry is cut to
// kMaxRecipientEntry characters.
std::vector<std::string> SplitRecipientEntries(std::string_view value) {
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && IsSeparator(value[at])) {
            ++at;
        }
        size_t end = at;
        while (end < value.size() && !IsSeparator(value[end])) {
            ++end;
        }
        if (end > at) {
            entries.emplace_back(value.substr(at, std::min(end - at, kMaxRecipientEntry)));
        }
        at = end;
    }
    return entries;
}

// A dotted address, or any entry when allowAlpha is set, is kept as it is after trimming and gives
// no port. Otherwise a ":digits" suffix of at most 5 digits is removed. The port is taken only
// when none is set yet and it fits 16 bits, so the first entry's port wins. "+44 7700-900:1234"
// gives "+447700900" and port 1234.
std::string NormaliseAddress(std::string_view entry, bool allowAlpha, unsigned* port) {
    entry = Trim(entry);
    if (IsDottedAddress(entry) || allowAlpha) {
        return std::string(entry);
    }
    const size_t colon = entry.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view number = entry.substr(colon + 1);
        bool digits = !number.empty() && number.size() <= 5;
        unsigned value = 0;
        for (const char c : number) {
            digits = digits && IsDigit(c);
            value = digits ? value * 10 + static_cast<unsigned>(c - '0') : 0;
        }
        if (digits) {
            if (*port == 0 && value <= 0xFFFF) {
                *port = value;
            }
            entry = entry.substr(0, colon);
        }
    }
    std::string address;
    address.reserve(entry.size());
    for (size_t i = 0; i < entry.size(); ++i) {
        if (IsDigit(entry[i]) || (i == 0 && entry[i] == '+')) {
            address += entry[i];
        }
    }
    // A lone '+' with no digits counts as no address.
    return address == "+" ? std::string() : address;
}

// Tries the "from:to" rules in order and rewrites only the first matching prefix. With the rule
// "0:44", "07700" becomes "447700". A rule with an empty "from" matches every address.
std::string ApplyPrefixRules(std::string_view address, std::string_view rules) {
    size_t at = 0;
    while (at <= rules.size() && !rules.empty()) {
        size_t end = rules.find(',', at);
        if (end == std::string_view::npos) {
            end = rules.size();
        }
        const std::string_view rule = Trim(rules.substr(at, end - at));
        const size_t colon = rule.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view from = rule.substr(0, colon);
            const std::string_view to = rule.substr(colon + 1);
            if (address.substr(0, from.size()) == from) {
                return std::string(to) + std::string(address.substr(from.size()));
            }
        }
        at = end + 1;
    }
    return std::string(address);
}

// Stops at the first distribution list or implausible entry. The returned expansion keeps the
// recipients gathered before it and names that entry. Addresses that normalise or rewrite to empty
// are skipped.
RecipientExpansion ExpandRecipients(
    std::string_view value, bool allowAlpha, std::string_view recipientRules,
    const std::function<bool(const std::string&)>& isDistributionList) {
    RecipientExpansion expansion;
    for (const std::string& entry : SplitRecipientEntries(value)) {
        if (isDistributionList && isDistributionList(entry)) {
            expansion.distributionList = entry;
            return expansion;
        }
        if (!allowAlpha && !IsPlausibleRecipient(entry)) {
            expansion.invalidEntry = entry;
            return expansion;
        }
        std::string address = NormaliseAddress(entry, allowAlpha, &expansion.destinationPort);
        if (address.empty()) {
            continue;
        }
        address = ApplyPrefixRules(address, recipientRules);
        if (!address.empty()) {
            expansion.recipients.push_back(std::move(address));
        }
    }
    return expansion;
}

std::string ResolveSender(std::string_view sender, std::string_view senderRules, bool allowAlpha,
                          std::string_view forcedSenders, unsigned* sourcePort) {
    std::string resolved = ApplyPrefixRules(sender, senderRules);
    // Only a sender with a ':' is normalised, which takes its port into `*sourcePort`.
    if (resolved.find(':') != std::string::npos) {
        resolved = NormaliseAddress(resolved, allowAlpha, sourcePort);
    }
    const std::string_view forced = Trim(forcedSenders);
    if (forced.empty()) {
        return resolved;
    }
    std::string first;
    size_t at = 0;
    // A resolved sender that matches a forced entry, ignoring case, is kept. Otherwise the first
    // non-empty entry is used, because `first` stays empty until an entry fills it.
    while (at <= forced.size()) {
        size_t end = forced.find(',', at);
        if (end == std::string_view::npos) {
            end = forced.size();
        }
        const std::string_view entry = Trim(forced.substr(at, end - at));
        if (first.empty()) {
            first = std::string(entry);
        }
        if (!entry.empty() && entry.size() == resolved.size() &&
            strncasecmp(entry.data(), resolved.data(), entry.size()) == 0) {
            return resolved;
        }
        at = end + 1;
    }
    return first;
}

}  // namespace msgrelay::submission
