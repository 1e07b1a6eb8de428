// The [Inbound SMS Routing] table: which local account a received message belongs to, from its
// recipient and service type. Each entry is an account and a list of patterns separated by ",":
//   acctA=1234*,5678*          recipients starting 1234 or 5678
//   acctB=!12345*,1234*        but not those starting 12345
//   acctC=service_type=WAP     every message whose service type is WAP
// Patterns are the routing wildcards (MatchPattern: "*", "?", no case).
//
// The choice walks the entries in order. An entry whose "!" pattern matches is skipped. Among
// plain patterns the longest one that matches wins, so "12345*" beats "1234*" whatever their
// order. An entry with "service_type=" patterns takes part only when one of them matches; the
// first such entry forgets what plain patterns chose before it, and an entry that matched by
// service type alone (no plain patterns) takes the message when nothing else has.
//
// Pure functions: the table is parsed from the section's entries, and the gateway keeps the
// parsed table (local_users.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::inbound {

struct InboundRoutingEntry {
    std::string account;
    std::vector<std::string> patterns;             // plain recipient patterns
    std::vector<std::string> excluded;             // "!" recipient patterns
    std::vector<std::string> serviceTypes;         // "service_type=" patterns
    std::vector<std::string> excludedServiceTypes; // "!service_type=" patterns
};

// The entries of the section, as "account=patterns" lines (SmsIniSection's form), in order.
// Blanks around each pattern are dropped; empty patterns and entries without "=" are ignored.
std::vector<InboundRoutingEntry> ParseInboundRouting(const std::vector<std::string>& lines);

// The account the table gives the message, or "" when none.
std::string ChooseInboundAccount(const std::vector<InboundRoutingEntry>& table,
                                 std::string_view recipient, std::string_view serviceType);

}  // namespace msgrelay::inbound
