/*
 * Parses the routing section's lines into entries and chooses the account for a recipient and
 * service type. Parsing sorts each comma-separated pattern into one of four lists by its "!" and
 * "service_type=" prefixes. Choosing walks the entries in order, keeps the longest matching plain
 * pattern, and carries across entries whether a service type has matched, which decides when
 * earlier choices are dropped.
 */
#include "inbound/inbound_routing.h"

#include <strings.h>

#include "routing/match_pattern.h"

namespace msgrelay::inbound {
namespace {

constexpr std::string_view kServiceTypePrefix = "service_type=";

std::string_view Trim(std::string_view text) {
    // Only spaces and tabs are stripped, at both ends.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool AnyMatches(const std::vector<std::string>& patterns, std::string_view text) {
    for (const std::string& pattern : patterns) {
        if (MatchPattern(pattern, text)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<InboundRoutingEntry> ParseInboundRouting(const std::vector<std::string>& lines) {
    std::vector<InboundRoutingEntry> table;
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            // The split is at the first "=", so "acctC=service_type=WAP" gives the account "acctC"
            // and the pattern "service_type=WAP".
            continue;
        }
        InboundRoutingEntry entry;
        entry.account = std::string(Trim(std::string_view(line).substr(0, equals)));
        if (entry.account.empty()) {
            continue;
        }
        std::string_view rest = std::string_view(line).substr(equals + 1);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view pattern = Trim(rest.substr(0, comma));
            // A trailing or doubled comma yields an empty pattern, which is dropped below.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            const bool negated = !pattern.empty() && pattern.front() == '!';
            if (negated) {
                // Trimming again after "!" lets "! 1234*" work like "!1234*".
                pattern = Trim(pattern.substr(1));
            }
            // The prefix test ignores case; "service_type=" with nothing after it leaves an empty
            // pattern, which is dropped.
            const bool byServiceType = StartsWithNoCase(pattern, kServiceTypePrefix);
            if (byServiceType) {
                pattern.remove_prefix(kServiceTypePrefix.size());
            }
            if (pattern.empty()) {
                continue;
            }
            auto& list = byServiceType ? (negated ? entry.excludedServiceTypes : entry.serviceTypes)
                                       : (negated ? entry.excluded : entry.patterns);
            list.emplace_back(pattern);
        }
        // An entry is kept even with no usable patterns, but such an entry can never be chosen.
        table.push_back(std::move(entry));
    }
    return table;
}

std::string ChooseInboundAccount(const std::vector<InboundRoutingEntry>& table,
                                 std::string_view recipient, std::string_view serviceType) {
    std::string chosen;
    size_t bestLength = 0;
    bool matchedByServiceType = false;  // an earlier entry matched by service type
    for (const InboundRoutingEntry& entry : table) {
        if (AnyMatches(entry.excluded, recipient) ||
            AnyMatches(entry.excludedServiceTypes, serviceType)) {
            continue;
        }
        bool entryByServiceType = false;
        if (!entry.serviceTypes.empty()) {
            if (!AnyMatches(entry.serviceTypes, serviceType)) {
                continue;
            }
            entryByServiceType = true;
            // Only the first entry that matches by service type clears the earlier choice. With
            // acctA=1234*, then acctB=service_type=WAP, recipient 12345 and type WAP, acctA's
            // choice is dropped and acctB takes the message.
            if (!matchedByServiceType) {
                // The service type outranks what recipients alone chose before this entry.
                chosen.clear();
                bestLength = 0;
                matchedByServiceType = true;
            }
        }
        for (const std::string& pattern : entry.patterns) {
            // The comparison is strict, so on equal pattern lengths (wildcards counted) the
            // earlier entry keeps the message.
            if (pattern.size() > bestLength && MatchPattern(pattern, recipient)) {
                chosen = entry.account;
                bestLength = pattern.size();
            }
        }
        // A choice made by service type alone leaves bestLength at 0, so any later plain pattern
        // that matches still replaces it.
        if (entryByServiceType && entry.patterns.empty() && chosen.empty()) {
            chosen = entry.account;
        }
    }
    return chosen;
}

}  // namespace msgrelay::inbound
