// The active-user marker files: while a client is bound the gateway holds
//     <private data>/SMPPData/ActiveUsers/<client IP>-<client port>-<mode>-<account>.FLG
// (mode S transmitter, R receiver, T transceiver), so other parts of the gateway (the web
// administration) can tell which accounts are connected.
//
// On Linux a file's presence proves nothing: unlink always succeeds, and a gateway that died
// leaves its markers behind. So the holder keeps an exclusive flock on its marker for as long as
// the client is bound (platform::LockFile), and a reader counts a marker as active only while
// its lock is held. Stale markers (no holder) are removed at start-up and by ListActiveUsers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace msgrelay::smppsrv {

// "<private data>/SMPPData/ActiveUsers/".
std::string ActiveUsersDirectory();

// The marker's file name; nullopt when the parts would not make one safe path component.
std::optional<std::string> MarkerFileName(std::string_view clientIp, unsigned clientPort,
                                          char mode, std::string_view account);

// The bind's mode letter: 'S', 'R' or 'T'; '?' for a command id that is not a bind.
char BindMode(unsigned bindCommandId);

// A marker held for a bound connection; removed when destroyed. Invalid when it could not be
// created (the connection goes on without one; the reason is logged).
class ActiveUserMarker {
public:
    ActiveUserMarker() = default;
    static ActiveUserMarker Create(std::string_view clientIp, unsigned clientPort, char mode,
                                   std::string_view account);
    ~ActiveUserMarker();
    ActiveUserMarker(ActiveUserMarker&&) noexcept = default;
    ActiveUserMarker& operator=(ActiveUserMarker&&) noexcept = default;

    bool Held() const { return lock_.Held(); }
    const std::string& Path() const { return lock_.Path(); }

private:
    platform::LockFile lock_;
};

struct ActiveUser {
    std::string fileName;  // the marker's name
    std::string account;   // the part after the third "-"
    char mode = '?';
};

// The markers whose lock is held (by this process or another); markers nobody holds are
// removed on the way.
std::vector<ActiveUser> ListActiveUsers();

// Removes every marker nobody holds (start-up: a gateway that died left them).
void RemoveStaleMarkers();

}  // namespace msgrelay::smppsrv
