/*
 * Names a session's peer for the log from the connected socket: its numeric IPv4 or IPv6 address,
 * or a fixed word for other families.
 */
#include "textlink/session_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace msgrelay::textlink {

std::string PeerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "";
    }
    // Starts empty so a failed inet_ntop yields the empty name.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    } else {
        return "local";
    }
    return text;
}

}  // namespace msgrelay::textlink
