// Connecting the caller's TCP socket to an SMSC named by address or host name.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::smpp {

// The host text with a trailing "#" and digits cut off ("smsc.example#2" -> "smsc.example").
std::string_view StripHostSuffix(std::string_view host);

// True for a dotted IPv4 address of at most four parts, each 0-255 ("10.1.2.3", "127.1").
bool IsDottedAddress(std::string_view host);

// Connects `socket` (created by the caller, blocking or not) to `host`:`port`. A dotted address
// is connected directly; a name is resolved for the socket's address family and its addresses
// are tried once each, starting at the one the millisecond clock picks, so several routes to
// one name spread over its addresses. Every failure logs "Connection to server %s (%s:%d)
// failed", success "Connected to %s (%s:%d)" under "ConnectToServer". True when connected.
bool ConnectToHost(int socket, std::string_view host, int port);

}  // namespace msgrelay::smpp
