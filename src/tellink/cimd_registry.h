// The sessions of the process, one per connected socket. A session is found by the socket's
// descriptor and checked against the socket's identity (device and inode), so a descriptor the
// gateway closed and the system handed out again never inherits the old connection's packet
// numbers or half-read frame.
#pragma once

#include <memory>
#include <string>

#include "tellink/cimd_session.h"

namespace msgrelay::tellink {

// A fresh session for `fd`, replacing any earlier one; nullptr when fd is no open descriptor.
// `peer` names it in the log ("" takes the peer's address).
std::shared_ptr<Session> StartSession(int fd, const std::string& peer);

// The session of `fd`: the current one, or a fresh one for a socket the library has not seen
// (a connection the gateway accepted). nullptr when fd is no open descriptor.
std::shared_ptr<Session> FindSession(int fd);

}  // namespace msgrelay::tellink
