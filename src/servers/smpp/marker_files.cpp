/*
 * Names, creates and scans the active-user markers. Create builds the name with MarkerFileName and
 * takes the file's lock, and the destructor removes the file only while that lock is held.
 * ListActiveUsers walks the directory's *.FLG files, deletes those nobody holds the lock on and
 * parses the rest with ParseMarkerName. RemoveStaleMarkers is the same scan with its list thrown
 * away.
 */
#include "servers/smpp/marker_files.h"

#include <cstdio>

#include "core/debug_log.h"
#include "core/directories.h"
#include "smpp/pdulink.h"

namespace msgrelay::smppsrv {
namespace {

constexpr const char* kPattern = "*.FLG";

// The account part of a marker name: after the third "-" (the address, the port and the mode
// come first; an IPv6 address has no "-"), without the extension.
std::optional<ActiveUser> ParseMarkerName(const std::string& name) {
    size_t pos = 0;
    for (int dash = 0; dash < 3; ++dash) {
        pos = name.find('-', pos);
        if (pos == std::string::npos) {
            return std::nullopt;
        }
        ++pos;
    }
    const size_t dot = name.rfind('.');
    // A last dot before pos means the name has no extension after its account part.
    if (dot == std::string::npos || dot < pos || pos < 2) {
        return std::nullopt;
    }
    ActiveUser user;
    user.fileName = name;
    // Only the first three dashes split the name, and the extension starts at the last dot, so an
    // account may hold further dashes and dots.
    user.account = name.substr(pos, dot - pos);
    // The mode letter sits just before the third dash: 'T' at index 14 in the example.
    user.mode = name[pos - 2];
    return user;
}

}  // namespace

std::string ActiveUsersDirectory() {
    return PrivateDataDirectory() + "SMPPData/ActiveUsers/";
}

std::optional<std::string> MarkerFileName(std::string_view clientIp, unsigned clientPort,
                                          char mode, std::string_view account) {
    char port[16];
    snprintf(port, sizeof port, "%u", clientPort);
    std::string name = std::string(clientIp) + "-" + port + "-" + mode + "-" + std::string(account) +
                       ".FLG";
    if (!IsSafePathComponent(name) || account.empty()) {
        return std::nullopt;
    }
    return name;
}

char BindMode(unsigned bindCommandId) {
    switch (bindCommandId) {
        case PDULINK_BIND_TRANSMITTER:
            return 'S';
        case PDULINK_BIND_RECEIVER:
            return 'R';
        case PDULINK_BIND_TRANSCEIVER:
            return 'T';
        default:
            return '?';
    }
}

ActiveUserMarker ActiveUserMarker::Create(std::string_view clientIp, unsigned clientPort,
                                          char mode, std::string_view account) {
    ActiveUserMarker marker;
    const std::optional<std::string> name = MarkerFileName(clientIp, clientPort, mode, account);
    if (!name) {
        DebugLog("ThreadProcessSMPPConnection", "No active-user marker: unusable name");
        return marker;
    }
    marker.lock_ = platform::LockFile::TryAcquire(ActiveUsersDirectory() + *name);
    // A marker without its lock is still returned. The caller sees this through Held(), and its
    // destructor then removes nothing.
    if (!marker.lock_.Held()) {
        DebugLogF("ThreadProcessSMPPConnection", "Cannot create the active-user marker %s",
                  name->c_str());
    }
    return marker;
}

ActiveUserMarker::~ActiveUserMarker() {
    // Removing only under a held lock means a marker that failed to lock never deletes a file
    // another connection holds.
    if (lock_.Held()) {
        lock_.Remove();
    }
}

std::vector<ActiveUser> ListActiveUsers() {
    std::vector<ActiveUser> users;
    const std::string directory = ActiveUsersDirectory();
    for (const std::string& name : platform::ListDirectory(directory, kPattern)) {
        if (!platform::IsLockHeld(directory + name)) {
            // Nobody holds it: a leftover. Taking the lock first means a marker created again
            // under the same name meanwhile is never removed under its holder.
            platform::LockFile stale = platform::LockFile::TryAcquire(directory + name);
            if (stale.Held()) {
                stale.Remove();
            }
            continue;
        }
        // A held marker whose name does not parse stays on disk but is left out of the list.
        if (std::optional<ActiveUser> user = ParseMarkerName(name)) {
            users.push_back(std::move(*user));
        }
    }
    return users;
}

void RemoveStaleMarkers() {
    // Relies only on the scan's side effect; the list is discarded.
    ListActiveUsers();
}

}  // namespace msgrelay::smppsrv
