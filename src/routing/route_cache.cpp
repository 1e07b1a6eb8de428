/*
 * Keeps one process-wide, mutex-guarded table from folded queue-relative file names to the routes
 * a queued message may use. MessageRoutesAdd fills it, RouteCacheLookup reads it, and
 * RouteCacheRemove and RouteCacheReset empty it. Each name first passes through RouteCacheKey,
 * which strips a leading queue directory, and the table folds it to upper case, so a full path and
 * a relative name in any case reach one entry. A stored value is parsed again on every lookup by
 * EntryNamesRoute, and the user and content checks run on the copied entry outside the lock.
 */
#include "routing/route_cache.h"

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/settings.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"
#include "routing/route_selection.h"

namespace msgrelay {
namespace {

using route_text::ContainsNoCase;
using route_text::EqualNoCase;
using route_text::StartsWithNoCase;

// A value starting with this mark is one route name as a whole; otherwise it is split at tabs.
constexpr std::string_view kExplicitMark = "*=";
constexpr std::string_view kLocalUserRoute = "localuser:";

// True when `id` is one of the non-empty names.
bool NamesRoute(std::string_view id, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        // Blank names among the four are passed over; the compare ignores case and a leading
        // "Modem - ".
        if (!name.empty() && SameRouteId(id, name)) {
            return true;
        }
    }
    return false;
}

bool EntryNamesRoute(std::string_view value, std::initializer_list<std::string_view> names) {
    if (value.substr(0, kExplicitMark.size()) == kExplicitMark) {
        return NamesRoute(value.substr(kExplicitMark.size()), names);
    }
    size_t start = 0;
    // For "A\t\tB": the field "A" (0 to 1) is read, the empty one at 2 is skipped by tab > start,
    // then "B" is read; start reaches 5, past the size 4, and the loop ends.
    while (start <= value.size()) {
        size_t tab = value.find('\t', start);
        if (tab == std::string_view::npos) {
            tab = value.size();
        }
        if (tab > start && NamesRoute(value.substr(start, tab - start), names)) {
            return true;
        }
        start = tab + 1;
    }
    return false;
}

std::string JoinCandidates(const RouteQuery& message) {
    std::string joined;
    // An empty result means no candidate route, and both MessageRoutesAdd overloads then store
    // nothing.
    for (const auto& route : ListCandidateRoutes(CurrentRoutingLists(), message)) {
        if (!joined.empty()) {
            joined += '\t';
        }
        joined += route;
    }
    return joined;
}

bool Store(std::string_view key, RouteCache::Entry entry) {
    // Copied before the entry is moved into the table, so the value can still be logged after the
    // insert.
    const std::string value = entry.value;
    // A key stored meanwhile by another thread, or a full table, returns false without logging.
    if (!ProcessRouteCache().InsertIfAbsent(key, std::move(entry))) {
        return false;
    }
    DebugLog("MessageRoutesAdd", key);
    DebugLog("MessageRoutesAdd", value);
    return true;
}

// The route as a route queue directory names it (':', '/' and '\' become '-').
std::string FileSafeRoute(std::string_view route) {
    std::string safe(route);
    for (char& c : safe) {
        if (c == ':' || c == '/' || c == '\\') {
            c = '-';
        }
    }
    return safe;
}

}  // namespace

RouteCache::RouteCache() {
    table_.reserve(kBuckets);
}

std::string RouteCache::Key(std::string_view name) {
    return FoldRouteCacheKey(name);
}

bool RouteCache::InsertIfAbsent(std::string_view key, Entry entry) {
    // Folding happens before the lock, keeping only the table operation inside it.
    std::string k = Key(key);
    std::lock_guard lock(mutex_);
    if (table_.size() >= kMaxEntries) {
        return false;
    }
    // try_emplace leaves an existing entry as it is, so the first insert for a key wins.
    return table_.try_emplace(std::move(k), std::move(entry)).second;
}

std::optional<RouteCache::Entry> RouteCache::Find(std::string_view key) const {
    return FindFolded(Key(key));
}

std::optional<RouteCache::Entry> RouteCache::FindFolded(const std::string& foldedKey) const {
    std::lock_guard lock(mutex_);
    const auto found = table_.find(foldedKey);
    if (found == table_.end()) {
        return std::nullopt;
    }
    // The entry is copied out under the lock, so the caller can read it after a concurrent Remove
    // or Reset.
    return found->second;
}

bool RouteCache::Contains(std::string_view key) const {
    const std::string k = Key(key);
    std::lock_guard lock(mutex_);
    return table_.count(k) != 0;
}

void RouteCache::Remove(std::string_view key) {
    const std::string k = Key(key);
    std::lock_guard lock(mutex_);
    table_.erase(k);
}

void RouteCache::Reset() {
    std::unordered_map<std::string, Entry> fresh;
    fresh.reserve(kBuckets);
    {
        std::lock_guard lock(mutex_);
        table_.swap(fresh);
    }
    // The old entries are freed here, outside the lock.
}

size_t RouteCache::Size() const {
    std::lock_guard lock(mutex_);
    return table_.size();
}

RouteCache& ProcessRouteCache() {
    static RouteCache cache;
    return cache;
}

std::string RouteCacheKey(std::string_view fileName) {
    // The queue directory is always absolute: a relative name is a key already.
    if (fileName.empty() || fileName.front() != '/') {
        return std::string(fileName);
    }
    const std::string queue = QueueDirectory();
    // The prefix compare ignores case; a path outside the queue directory is returned whole, e.g.
    // "/other/M1.req".
    if (!queue.empty() && StartsWithNoCase(fileName, queue)) {
        fileName.remove_prefix(queue.size());
    }
    return std::string(fileName);
}

namespace {

// The decision of RouteCacheLookup once the entry was looked up.
bool LookupDecision(const std::optional<RouteCache::Entry>& entry, std::string_view routeName,
                    std::string_view routeId, std::string_view primaryId,
                    std::string_view primaryName, int* cached) {
    // No entry: yes, leaving *cached at the 0 the caller wrote.
    if (!entry) {
        return true;
    }
    if (!EntryNamesRoute(entry->value, {routeName, routeId, primaryId, primaryName})) {
        return false;
    }
    // When a primary id is given, it is the route checked, not the asking route.
    const std::string_view evaluated = primaryId.empty() ? routeId : primaryId;
    if (cached != nullptr && ExplicitRouteAllowed(evaluated, entry->user, entry->isBinary)) {
        *cached = 1;
    }
    return true;
}

}  // namespace

bool RouteCacheLookup(std::string_view fileName, std::string_view routeName,
                      std::string_view routeId, std::string_view primaryId,
                      std::string_view primaryName, int* cached) {
    // Cleared before any early return, so a disabled cache also leaves *cached at 0.
    if (cached != nullptr) {
        *cached = 0;
    }
    if (!Settings()->useRouteCache) {
        return true;
    }
    return LookupDecision(ProcessRouteCache().Find(RouteCacheKey(fileName)), routeName, routeId,
                          primaryId, primaryName, cached);
}

bool RouteCacheLookup(const QueuedName& name, std::string_view routeName, std::string_view routeId,
                      std::string_view primaryId, std::string_view primaryName, int* cached) {
    if (cached != nullptr) {
        *cached = 0;
    }
    if (!Settings()->useRouteCache) {
        return true;
    }
    // The key is FoldRouteCacheKey of name.relative, so no queue directory is stripped here.
    return LookupDecision(ProcessRouteCache().FindFolded(name.cacheKey), routeName, routeId,
                          primaryId, primaryName, cached);
}

void RouteCacheRemove(std::string_view fileName) {
    ProcessRouteCache().Remove(RouteCacheKey(fileName));
}

void RouteCacheReset() {
    DebugLog("RouteCacheReset", "RoutingDbReset");
    ProcessRouteCache().Reset();
    DebugLog("RouteCacheReset", "RoutingDbReset2");
}

bool MessageRoutesAdd(std::string_view filePath, std::string_view explicitRoute,
                      std::string_view user, std::string_view sender, std::string_view recipient,
                      bool isBinary, std::string_view serviceType) {
    const auto settings = Settings();
    if (!settings->useRouteCache || !settings->useRouteCacheOnSubmit) {
        return false;
    }
    if (!explicitRoute.empty()) {
        if (settings->useRouteQueues &&
            ContainsNoCase(filePath, "RT_-_" + FileSafeRoute(explicitRoute) + "_-_")) {
            return false;  // the file sits in its route's own directory
        }
        if (StartsWithNoCase(explicitRoute, kLocalUserRoute) ||
            explicitRoute == kInvalidRouteMarker) {
            return false;
        }
    }
    const std::string key = RouteCacheKey(filePath);
    // Checked before the candidate walk so an existing entry costs no list evaluation;
    // InsertIfAbsent still settles a race between threads.
    if (ProcessRouteCache().Contains(key)) {
        return false;
    }
    RouteCache::Entry entry{{}, std::string(user), isBinary};
    if (!explicitRoute.empty()) {
        entry.value = std::string(kExplicitMark) + std::string(explicitRoute);
    } else {
        entry.value = JoinCandidates({user, sender, recipient, isBinary, serviceType});
        if (entry.value.empty()) {
            return false;
        }
    }
    return Store(key, std::move(entry));
}

bool MessageRoutesAdd(std::string_view fileName, const SmsMessage& message) {
    if (!Settings()->useRouteCache) {
        return false;
    }
    // Needs only UseRouteCache, not UseRouteCacheOnSubmit, and makes no route-queue directory
    // test; the marker compares exactly, the "localuser:" prefix without case.
    if (message.smscRoute == kInvalidRouteMarker ||
        StartsWithNoCase(message.smscRoute, kLocalUserRoute)) {
        return false;
    }
    const std::string key = RouteCacheKey(fileName);
    if (ProcessRouteCache().Contains(key)) {
        return false;
    }
    RouteCache::Entry entry{{}, message.submitUser, message.binary};
    if (!message.smscRoute.empty()) {
        entry.value = std::string(kExplicitMark) + message.smscRoute;
    } else {
        entry.value = JoinCandidates({message.submitUser, message.sender, message.recipient,
                                      message.binary, message.serviceType});
        if (entry.value.empty()) {
            return false;
        }
    }
    return Store(key, std::move(entry));
}

}  // namespace msgrelay
