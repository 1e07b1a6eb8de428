/*
 * Builds the routing and preferred sender lists from the route sections of SMSGW.INI and keeps
 * each as a shared, immutable snapshot. Section names are read, filtered to those of listed
 * routes, and walked in file order: RouteN values become routing entries, and PhoneNumber or
 * SenderAddress values become sender entries. A Load function rebuilds one list and compares it
 * with the published one by entry text. Only when they differ does it swap the new list in under a
 * short lock and raise the routing-changed flag. Readers copy the pointers and keep their copy for
 * a whole walk.
 */
#include "routing/route_lists.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay {
namespace {

using route_text::StartsWithNoCase;

constexpr std::string_view kServiceTypeAttribute = "service_type=";
// Route1 ... Route10000 are read.
constexpr unsigned kMaxRouteKeys = 10000;
// Section names are read into a buffer that starts at the classic 16 KiB and doubles while the
// names do not fit, up to this much: a large configuration must not lose routes silently.
constexpr unsigned kSectionNamesStart = 16384;
constexpr unsigned kSectionNamesMax = 4u << 20;

struct Published {
    std::mutex mutex;  // guards the two pointers, never held while a list is walked
    // Starts as an empty list, so CurrentRoutingLists never hands out a null pointer before the
    // first load.
    std::shared_ptr<const RoutingEntryList> routes = std::make_shared<const RoutingEntryList>();
    std::shared_ptr<const SenderEntryList> senders = std::make_shared<const SenderEntryList>();
    std::mutex loadMutex;  // one loader at a time, so compare-and-publish stays whole
};

Published& Lists() {
    static Published published;
    return published;
}

std::atomic<bool> routingChanged{false};

std::vector<std::string> SectionNames() {
    // The buffer grows 16384, 32768, 65536, ... up to 4 MiB; a return of size - 2 is taken as a
    // cut list, which at the largest size is logged and used as read instead of retried.
    for (unsigned size = kSectionNamesStart;; size *= 2) {
        std::vector<char> buffer(size);
        const unsigned length = SMSIniGetSectionNames(buffer.data(), size);
        if (length == size - 2 && size < kSectionNamesMax) {
            continue;  // cut: read again with room for all
        }
        if (length == size - 2) {
            DebugLogF("LoadPreferredRouteList", "Section names exceed %u bytes", size);
        }
        std::vector<std::string> names;
        size_t start = 0;
        // The buffer holds names each ended by a NUL; empty pieces are skipped, and the bound on
        // buffer.size() keeps the walk inside the buffer whatever length was returned.
        for (size_t i = 0; i < length && i < buffer.size(); ++i) {
            if (buffer[i] == '\0') {
                if (i > start) {
                    names.emplace_back(buffer.data() + start, i - start);
                }
                start = i + 1;
            }
        }
        return names;
    }
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The sections of listed routes, in file order, each once, with the route id each stands for.
std::vector<std::pair<std::string, std::string>> RouteSectionsInFileOrder() {
    std::unordered_set<std::string> routeSections;
    for (const auto& route : ListRoutes()) {
        routeSections.insert(Upper(RouteSectionOf(route)));
    }
    std::vector<std::pair<std::string, std::string>> sections;
    std::unordered_set<std::string> seen;
    for (auto& name : SectionNames()) {
        const std::string key = Upper(name);
        // `seen` keeps a section that appears twice in the file, in any letter case, from being
        // walked twice and duplicating its entries.
        if (routeSections.count(key) != 0 && seen.insert(key).second) {
            std::string id = RouteIdFromSection(name);
            sections.emplace_back(std::move(name), std::move(id));
        }
    }
    return sections;
}

// Compares only `text`: it holds the head and the route, from which every other field is derived,
// so equal texts in order mean equal lists.
template <typename Entry>
bool SameTexts(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text) {
            return false;
        }
    }
    return true;
}

}  // namespace

RoutingEntry MakeRoutingEntry(std::string_view value, std::string_view routeId) {
    RoutingEntry entry;
    std::string_view rest = value;
    // Example: "!service_type=X" gives kind kBlock with attribute set, head "!=service_type=X",
    // byServiceType and serviceTypePattern "X"; "+44*" gives kRecipient with head and pattern
    // "+44*". A leading "!" wins over "=", and attribute then tells a service type block from a
    // recipient block.
    const bool block = !rest.empty() && rest.front() == '!';
    if (block) {
        rest.remove_prefix(1);
    }
    entry.attribute = rest.find('=') != std::string_view::npos;
    entry.kind = block             ? RoutingEntry::Kind::kBlock
                 : entry.attribute ? RoutingEntry::Kind::kAttribute
                                   : RoutingEntry::Kind::kRecipient;
    // The inserted "=" makes an attribute head one longer than its value; head lengths are what
    // the service_type ranking compares.
    entry.head = std::string(block ? "!" : "") + (entry.attribute ? "=" : "") + std::string(rest);
    if (entry.attribute) {
        if (StartsWithNoCase(rest, kServiceTypeAttribute)) {
            entry.byServiceType = true;
            entry.serviceTypePattern = std::string(rest.substr(kServiceTypeAttribute.size()));
        }
    } else {
        entry.pattern = std::string(rest);
    }
    entry.route = std::string(StripModemPrefix(routeId));
    entry.text = entry.head + "," + entry.route;
    return entry;
}

RoutingEntryList CollectRouteEntries() {
    RoutingEntryList entries;
    for (const auto& [section, id] : RouteSectionsInFileOrder()) {
        // Reading stops at the first empty value: with Route1 and Route3 set but Route2 empty,
        // only Route1 is used.
        for (unsigned n = 1; n <= kMaxRouteKeys; ++n) {
            const std::string key = RoutingKey("Route").Numbered(n);
            const std::string value = SmsIniString(section, key);
            if (value.empty()) {
                break;
            }
            entries.push_back(MakeRoutingEntry(value, id));
        }
    }
    return entries;
}

SenderEntryList CollectSenderEntries() {
    SenderEntryList entries;
    for (const auto& [section, id] : RouteSectionsInFileOrder()) {
        // SenderAddress is read only when PhoneNumber is empty; both are read with kRouteNameSize
        // as the size.
        std::string senders = SmsIniString(section, RoutingKey("PhoneNumber"), {}, kRouteNameSize);
        if (senders.empty()) {
            senders = SmsIniString(section, RoutingKey("SenderAddress"), {}, kRouteNameSize);
        }
        size_t start = 0;
        // Splits on commas and keeps pieces as written, without trimming; "<=" lets the piece
        // after the last comma through, and empty pieces are skipped, so "a,,b," yields "a" and
        // "b".
        while (start <= senders.size()) {
            size_t comma = senders.find(',', start);
            if (comma == std::string::npos) {
                comma = senders.size();
            }
            if (comma > start) {
                SenderEntry entry;
                entry.sender = senders.substr(start, comma - start);
                entry.route = std::string(StripModemPrefix(id));
                entry.text = entry.sender + "," + entry.route;
                entries.push_back(std::move(entry));
            }
            start = comma + 1;
        }
    }
    return entries;
}

RoutingLists CollectRoutingLists() {
    return {std::make_shared<const RoutingEntryList>(CollectRouteEntries()),
            std::make_shared<const SenderEntryList>(CollectSenderEntries())};
}

RoutingLists CurrentRoutingLists() {
    auto& lists = Lists();
    std::lock_guard lock(lists.mutex);
    return {lists.routes, lists.senders};
}

bool LoadPreferredRouteList() {
    auto& lists = Lists();
    // Both loaders take this lock, so a route reload and a sender reload also run one at a time;
    // the INI is read without `mutex`, so readers are not held up meanwhile.
    std::lock_guard load(lists.loadMutex);
    auto fresh = std::make_shared<const RoutingEntryList>(CollectRouteEntries());
    const auto old = CurrentRoutingLists().routes;

    // With old [a, b] and fresh [a, c, d], this loop logs "c/b" and then "3/2", and the size check
    // below logs "3/2" once more; equal lists log nothing here.
    for (size_t i = 0; i < fresh->size(); ++i) {
        if (i >= old->size()) {
            DebugLogF("LoadPreferredRouteList", "Route list updated - %u/%u",
                      static_cast<unsigned>(i + 1), static_cast<unsigned>(old->size()));
        } else if ((*fresh)[i].text != (*old)[i].text) {
            DebugLogF("LoadPreferredRouteList", "Route list updated - %s/%s",
                      (*fresh)[i].text.c_str(), (*old)[i].text.c_str());
        }
    }
    if (fresh->size() != old->size()) {
        DebugLogF("LoadPreferredRouteList", "Route list updated - %u/%u",
                  static_cast<unsigned>(fresh->size()), static_cast<unsigned>(old->size()));
    }
    if (SameTexts(*fresh, *old)) {
        return false;
    }

    DebugLog("LoadPreferredRouteList", "Reload");
    for (const auto& entry : *fresh) {
        DebugLogF("LoadPreferredRouteList", "preferred routing = %s", entry.text.c_str());
    }
    {
        std::lock_guard lock(lists.mutex);
        lists.routes = std::move(fresh);
    }
    // The flag is raised after the swap, so a loop that takes it resets its cache against the new
    // list.
    RaiseRoutingChanged();
    return true;
}

bool LoadPreferredSenderList() {
    auto& lists = Lists();
    std::lock_guard load(lists.loadMutex);
    auto fresh = std::make_shared<const SenderEntryList>(CollectSenderEntries());
    if (SameTexts(*fresh, *CurrentRoutingLists().senders)) {
        return false;
    }
    DebugLog("LoadPreferredSenderList", "Reload");
    for (const auto& entry : *fresh) {
        DebugLogF("LoadPreferredSender", "preferred sender = %s", entry.text.c_str());
    }
    {
        std::lock_guard lock(lists.mutex);
        lists.senders = std::move(fresh);
    }
    RaiseRoutingChanged();
    return true;
}

void RaiseRoutingChanged() {
    routingChanged.store(true);
}

bool TakeRoutingChanged() {
    // exchange reads and clears in one step, so a raise that lands between a read and a separate
    // clear cannot be lost.
    return routingChanged.exchange(false);
}

}  // namespace msgrelay
