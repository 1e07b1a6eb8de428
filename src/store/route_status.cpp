/*
 * Keeps each route's last connection error in a status file of the private data directory.
 * RouteStatusFileName builds and checks the name. ExistingStatusPath finds the stored spelling
 * without regard to case, and reads, clears and writes all go through it, so a file stored in
 * another case is reused rather than duplicated. A route with no file is up.
 */
#include "store/route_status.h"

#include "store/route_file_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/file_io.h"
#include "platform/files.h"

namespace msgrelay {
namespace {

// The existing status file of the route in any spelling.
std::optional<std::string> ExistingStatusPath(std::string_view route, RouteKind kind) {
    const auto name = RouteStatusFileName(route, kind);
    if (!name) {
        return std::nullopt;
    }
    const std::string dir = PrivateDataDirectory();
    const auto stored = platform::FindNameNoCase(dir, *name);
    if (!stored) {
        return std::nullopt;
    }
    return dir + *stored;
}

}  // namespace

std::optional<std::string> RouteStatusFileName(std::string_view route, RouteKind kind) {
    std::string name = RouteFileStem(route, kind == RouteKind::kMms) + ".ERR";
    // An empty route is rejected on its own, since for an MMS route the prefix would still give
    // the nonempty name "MMSCROUTE--.ERR".
    if (route.empty() || !IsSafePathComponent(name)) {
        return std::nullopt;
    }
    return name;
}

bool SetRouteError(std::string_view route, std::string_view text, RouteKind kind) {
    if (!RouteStatusFileName(route, kind)) {
        return false;
    }
    if (text.empty()) {
        // Several spellings can exist when routes were named differently over time: clear all,
        // or the route would still look down.
        while (const auto path = ExistingStatusPath(route, kind)) {
            // ENOENT counts as deleted and the search runs again; any other failure ends the loop,
            // so it cannot spin on a file that will not go.
            if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
                DebugLogF("SetRouteError", "Error %d deleting %s", errno, path->c_str());
                return false;
            }
        }
        return true;
    }
    const std::string dir = PrivateDataDirectory();
    const std::string path =
        ExistingStatusPath(route, kind).value_or(dir + *RouteStatusFileName(route, kind));
    int error = platform::ReplaceFileAtomically(path, text);
    // ENOENT on the write is taken as a missing directory, which is created before one more try.
    if (error == ENOENT && platform::CreateDirectories(dir)) {
        error = platform::ReplaceFileAtomically(path, text);
    }
    if (error != 0) {
        DebugLogF("SetRouteError", "Error %d writing %s", error, path.c_str());
        return false;
    }
    return true;
}

std::string GetRouteError(std::string_view route, RouteKind kind) {
    const auto path = ExistingStatusPath(route, kind);
    if (!path) {
        return {};
    }
    platform::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return {};
    }
    // A longer text is cut at the limit, and the buffer is shrunk to the bytes actually read.
    std::string text(kRouteErrorReadLimit, '\0');
    size_t got = 0;
    if (!ReadFileWithRetry(fd.Get(), text.data(), text.size(), &got)) {
        return {};
    }
    text.resize(got);
    return text;
}

bool RouteIsUp(std::string_view route, RouteKind kind) {
    // Presence alone decides, so an empty status file still counts as down.
    return !ExistingStatusPath(route, kind).has_value();
}

}  // namespace msgrelay
