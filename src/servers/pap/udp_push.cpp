/*
 * Checks and sends a push to an IPv4 recipient as one UDP datagram. The caller applies
 * UdpPushAllowed first. SendUdpPush then opens a fresh datagram socket for each push, binds it to
 * the WSP source port when it can, sends once, and closes the socket on return.
 */
#include "servers/pap/udp_push.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace msgrelay::pap {
namespace {

// Owns one datagram socket for the length of a send. fd() is negative when socket() failed, and
// the destructor closes only a real descriptor.
class Socket {
public:
    Socket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool UdpPushAllowed(std::string_view address, uint16_t port, std::span<const uint16_t> ownPorts) {
    in_addr parsed{};
    if (address.size() > 15 || inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1 ||
        port == 0) {
        return false;
    }
    const uint32_t host = ntohl(parsed.s_addr);
    if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) == 0xE) {
        return false;
    }
    if ((host >> 24) == 127) {
        for (const uint16_t own : ownPorts) {
            if (own == port) {
                return false;
            }
        }
    }
    return true;
}

bool SendUdpPush(std::string_view address, uint16_t port, std::string_view pdu,
                 std::string* error) {
    if (pdu.size() > kMaxUdpPush) {
        *error = "push too large for one datagram";
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, std::string(address).c_str(), &to.sin_addr) != 1) {
        *error = "not an IPv4 address";
        return false;
    }
    const Socket socket;
    if (socket.fd() < 0) {
        *error = std::strerror(errno);
        return false;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(kWspSourcePort);
    from.sin_addr.s_addr = htonl(INADDR_ANY);
    // The source port is a convention the handset does not depend on: when another program
    // holds 9200 the datagram goes from a port the kernel picks.
    (void)bind(socket.fd(), reinterpret_cast<const sockaddr*>(&from), sizeof from);
    ssize_t sent;
    // The send is retried only when a signal interrupted it. MSG_NOSIGNAL keeps a send error from
    // raising SIGPIPE.
    do {
        sent = sendto(socket.fd(), pdu.data(), pdu.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    // Any count other than the PDU's size is a failure, with errno's text when sendto itself
    // failed.
    if (sent != static_cast<ssize_t>(pdu.size())) {
        *error = sent < 0 ? std::strerror(errno) : "short send";
        return false;
    }
    return true;
}

}  // namespace msgrelay::pap
