// Per-route statistics counters.
//
// One file per route, kind and year in the private data directory: the route name with ':',
// '/' and '\' written as '-', "-%d" with the year, a suffix by kind and ".CTR"
// ("SMPP - hub-2024-RETRY.CTR"); MMS routes put "MMSCROUTE--" in front. A route's files stay open
// while the route is busy: each open file has an entry (path, the held file with its block
// mapped, last use) in one list under one lock. A count reaches the file at once
// (store/counter_hold.h); FlushCounters writes only blocks a file system would not map, and
// closes files idle for more than 300 seconds. A new year gives new paths, so the old year's
// entries idle out on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/counter_block.h"
#include "store/counter_hold.h"

namespace msgrelay {

enum RouteCounterKind : unsigned {
    kRouteSent = 0,
    kRouteReceived = 1,
    kRouteRetry = 2,
    kRouteFailed = 3,
    // Not a day counter: its slots hold the route's receipt-time histogram
    // (store/receipt_times.h).
    kRouteReceiptTimes = 4,
};
inline constexpr unsigned kRouteCounterKinds = 5;

// Seconds without a count after which a route counter file is closed by the flush.
inline constexpr std::time_t kRouteCounterIdleSeconds = 300;

// The file name of a route counter, or nullopt when the kind is unknown or the name would not
// be a safe file name (empty, leading ".", control characters).
std::optional<std::string> RouteCounterFileName(std::string_view route, unsigned kind, int year,
                                                bool mmsRoute = false);

// Adds `n` to today's slot of the route's counter of `kind` (0 sent, 1 received, 2 retry,
// 3 failed). Nothing is counted for an unsafe name, an unknown kind (or one whose slots are not
// days) or a file that cannot be opened.
void CountRouteEvent(std::string_view route, unsigned kind, uint32_t n = 1, bool mmsRoute = false);

// Changes this year's file of the route's counter of `kind` through `change`, under the route
// counters' lock (so changes of several slots are made together), for a kind whose slots are
// not days. Nothing for an unsafe name, an unknown kind or a file that cannot be opened.
void ChangeRouteCounter(std::string_view route, unsigned kind,
                        const std::function<void(CounterFileHold&)>& change);

// The route counter's totals read from its files (see ReadCounter).
CounterTotals ReadRouteCounter(std::string_view route, unsigned kind, bool mmsRoute = false);

// Writes every unmapped changed route block and closes the files last used more than
// kRouteCounterIdleSeconds before `now`. Part of FlushCounters.
void FlushRouteCounters(std::time_t now);
// Writes and closes every route counter file (shutdown).
void CloseRouteCounters();
// Number of route counter files held open, for the status pages.
size_t OpenRouteCounterFiles();

}  // namespace msgrelay
