// Whether a host name or address as a setting gives it names this machine's loopback interface,
// for the rules that let a secret travel in clear only to a server on the same machine.
#pragma once

#include <string_view>

namespace msgrelay::platform {

// True for "localhost", an IPv4 address in 127.0.0.0/8 and "::1" (bracketed or not). Other names
// are not resolved: a name that happens to resolve to loopback is not trusted as one.
bool IsLoopbackHost(std::string_view host);

}  // namespace msgrelay::platform
