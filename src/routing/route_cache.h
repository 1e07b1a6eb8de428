// The route cache: which routes may send a queued message, by its file name.
//
// Every route thread looks at every queued file. Once one thread (or the submission side) has
// worked out where a message may go, the others decide from the file name alone, without
// opening the file. An entry is keyed by the file name relative to the outbound queue directory
// (without regard to case) and holds:
//   "*=" + route          for a message with an explicit route;
//   id TAB id TAB ...     the candidate routes (ListCandidateRoutes) otherwise;
// together with the message's submitting user and binary flag, because a hit must still honour
// the asking route's AllowedUserOnly and BinaryOrTextOnly settings, which may have changed since.
//
// Entries are only inserted when absent, removed when the message leaves the queue, and all
// dropped at once when the routing lists change. Nothing is kept on disk: a restart starts
// empty and every thread makes the full check again. One mutex guards the table; a lookup copies
// what it needs under it and decides outside. [SMSGW] UseRouteCache switches the cache off.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "routing/queued_name.h"
#include "store/sms_message.h"

namespace msgrelay {

class RouteCache {
public:
    // The hash table's initial bucket count.
    static constexpr size_t kBuckets = 3079;
    // The most entries kept: beyond it new messages are simply not cached (each route thread
    // then makes the full check), so a huge queue cannot exhaust memory through the cache.
    static constexpr size_t kMaxEntries = 1u << 20;

    struct Entry {
        std::string value;  // "*=" + route, or tab-joined route ids
        std::string user;
        bool isBinary = false;
    };

    RouteCache();
    RouteCache(const RouteCache&) = delete;
    RouteCache& operator=(const RouteCache&) = delete;

    // Stores the entry unless the key has one (or the table is full). True when stored.
    bool InsertIfAbsent(std::string_view key, Entry entry);
    std::optional<Entry> Find(std::string_view key) const;
    // Find for a key already folded as the cache folds them (FoldRouteCacheKey).
    std::optional<Entry> FindFolded(const std::string& foldedKey) const;
    bool Contains(std::string_view key) const;
    void Remove(std::string_view key);
    // Replaces the table by an empty one.
    void Reset();
    size_t Size() const;

private:
    static std::string Key(std::string_view name);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> table_;
};

// The gateway's one cache.
RouteCache& ProcessRouteCache();

// The file name as the cache keys it: relative to the outbound queue directory (a leading queue
// directory path is removed).
std::string RouteCacheKey(std::string_view fileName);

// May this route send the file? Without the cache, or without an entry: yes, `*cached` = 0, and
// the route thread makes the full check. An entry "*=" X answers yes when X is one of the four
// names (this route's RouteName and id, a backup's primary id and RouteName); a list entry when
// one of its ids is one of the non-empty names. Names compare whole and without case: "SMPP -
// h:27" is not "SMPP - h:2775". A yes from the entry sets `*cached` = 1 only when the route the
// thread evaluates (the primary's id when given, else `routeId`) passes its user and content
// checks for the cached message; otherwise the answer is yes with `*cached` = 0, so the full
// check decides (and rejects where it must). A no means: skip the file without opening it.
bool RouteCacheLookup(std::string_view fileName, std::string_view routeName,
                      std::string_view routeId, std::string_view primaryId,
                      std::string_view primaryName, int* cached);
// The same for a name the route pass has taken apart already (its cacheKey is used as it is).
bool RouteCacheLookup(const QueuedName& name, std::string_view routeName, std::string_view routeId,
                      std::string_view primaryId, std::string_view primaryName, int* cached);

// Drops the file's entry (sent, rejected, moved or deleted). The name may carry the queue
// directory in front.
void RouteCacheRemove(std::string_view fileName);

// Empties the cache, logging "RoutingDbReset" and "RoutingDbReset2" under "RouteCacheReset".
void RouteCacheReset();

// From the submission side, with UseRouteCache and UseRouteCacheOnSubmit on: an explicit route
// is stored as "*=" + route, except a "localuser:" route, the invalid marker, and a file that
// sits in its route's own queue directory ("RT_-_" + route + "_-_", with UseRouteQueues);
// otherwise the candidate routes are stored when there are any. Each stored entry is logged
// under "MessageRoutesAdd" (file name, then value). True when an entry was stored.
bool MessageRoutesAdd(std::string_view filePath, std::string_view explicitRoute,
                      std::string_view user, std::string_view sender, std::string_view recipient,
                      bool isBinary, std::string_view serviceType);

// From a route thread that declined the loaded message, with UseRouteCache on: "*=" + the
// explicit route (unless it is the invalid marker), else the candidate routes.
bool MessageRoutesAdd(std::string_view fileName, const SmsMessage& message);

}  // namespace msgrelay
