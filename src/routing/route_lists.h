// The two lists route selection walks: the routing list (RouteN keys of every route section)
// and the preferred sender list (PhoneNumber, else SenderAddress, of every route section).
//
// Both are built from SMSGW.INI at start-up and rebuilt by the supervision loop when the file
// changes; a rebuild that changes a list raises the routing-changed flag, which tells the loop
// to reset the route cache. Each list is published as an immutable snapshot: a reader takes the
// current one (CurrentRoutingLists) and keeps it for as long as it walks it, while a reload
// swaps in a new one. An old snapshot lives until its last reader lets go, so a reader never
// walks freed memory and the loader never waits for readers.
//
// Routing entries, in the order of the sections in SMSGW.INI and Route1, Route2, ... within one:
//   "+44*,SMPP - a:1"                  recipient pattern, then the route id
//   "!+1*,SMPP - a:1"                  block: the route never takes a matching recipient
//   "=service_type=ABC,SMPP - a:1"     the route prefers (and is limited to) service type ABC
//   "!=service_type=X,SMPP - a:1"      block by service type
// A value with "=" of any other attribute is kept (so the comparison sees it) but selects
// nothing. Preferred sender entries are "sender,route id". Route ids taken from section names
// lose a leading "Modem - ".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay {

struct RoutingEntry {
    enum class Kind { kRecipient, kBlock, kAttribute };
    Kind kind = Kind::kRecipient;
    std::string text;                // the entry as listed and logged: head, ",", route
    std::string head;                // the text before the route: "!" and "=" markers included
    std::string pattern;             // recipient pattern (kRecipient; kBlock by recipient)
    std::string serviceTypePattern;  // the pattern of a service_type attribute
    bool attribute = false;          // the "=" form (an attribute, or a block on one)
    bool byServiceType = false;      // the attribute is service_type
    std::string route;
};

struct SenderEntry {
    std::string text;  // sender, ",", route
    std::string sender;
    std::string route;
};

using RoutingEntryList = std::vector<RoutingEntry>;
using SenderEntryList = std::vector<SenderEntry>;

// One consistent view of both lists; never null once obtained from CurrentRoutingLists or
// CollectRoutingLists.
struct RoutingLists {
    std::shared_ptr<const RoutingEntryList> routes;
    std::shared_ptr<const SenderEntryList> senders;
};

// Builds one routing entry from a RouteN value of `routeId`'s section.
RoutingEntry MakeRoutingEntry(std::string_view value, std::string_view routeId);

// Reads both lists from SMSGW.INI as they stand now, without publishing them.
RoutingEntryList CollectRouteEntries();
SenderEntryList CollectSenderEntries();
RoutingLists CollectRoutingLists();

// The published snapshots (empty lists before the first load).
RoutingLists CurrentRoutingLists();

// Rebuild a list from SMSGW.INI. When the new entries differ from the published ones (exact
// comparison, in order), the new list is logged ("Reload", then one line per entry) and
// published, and the routing-changed flag is raised; otherwise nothing changes. True when the
// list changed.
bool LoadPreferredRouteList();
bool LoadPreferredSenderList();

// The routing-changed flag: raised by a list that changed and by the route threads when a new
// route starts; the supervision loop takes it (reading and clearing it) and resets the cache.
void RaiseRoutingChanged();
bool TakeRoutingChanged();

}  // namespace msgrelay
