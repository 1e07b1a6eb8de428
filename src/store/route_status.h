// Route status files: the text of a route's last connection error.
//
// A route whose last connection attempt failed has a file in the private data directory named
// after the route, holding the error text; a route that works has none. Backup routes and the
// status pages watch these files. The name is the route name with every ':', '/' and '\'
// replaced by '-', then ".ERR"; MMS routes put "MMSCROUTE--" in front. Names are looked up
// without regard to case, as every existing name of the gateway's tree is, so a backup route that
// spells its primary in another case still sees it.
//
// The file is written under a hidden name and renamed into place, so a reader sees the old or the
// new text, never half of one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay {

enum class RouteKind { kSms, kMms };

// The most of a status text that is read back.
inline constexpr size_t kRouteErrorReadLimit = 250;

// The file name of a route's status (no directory), or nullopt when the mapped name could not
// be one file name of the private directory (empty, a leading '.', control characters, too long).
std::optional<std::string> RouteStatusFileName(std::string_view route,
                                               RouteKind kind = RouteKind::kSms);

// Records `text` as the route's connection error; an empty text clears it (deletes the file).
// True on success.
bool SetRouteError(std::string_view route, std::string_view text, RouteKind kind = RouteKind::kSms);

// The route's recorded error (at most kRouteErrorReadLimit bytes), "" when there is none.
std::string GetRouteError(std::string_view route, RouteKind kind = RouteKind::kSms);

// True when no connection error is recorded for the route.
bool RouteIsUp(std::string_view route, RouteKind kind = RouteKind::kSms);

}  // namespace msgrelay
