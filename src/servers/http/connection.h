// One client connection of the web server: its socket, its TLS session when it came in on the
// TLS port, the peer's address, and the writers every handler answers with (SendData, SendLine,
// SendAFile). Reads and writes go through tlsshim on a TLS connection and straight to the
// socket otherwise. The socket is non-blocking; every wait is bounded and ends early at
// shutdown, so no client can hold a connection thread past its time-outs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "servers/shared/connection_gate.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::http {

// tlsshim's server-side calls, bound by the program at start-up (all null when TLS is not
// available).
struct TlsCalls {
    SslSession* (*accept)(int socket, char* errorText, unsigned errorSize) = nullptr;
    int (*send)(SslSession*, const void*, int) = nullptr;
    int (*recv)(SslSession*, void*, int) = nullptr;
    int (*pending)(SslSession*) = nullptr;
    void (*free)(SslSession*) = nullptr;

    bool Available() const {
        return accept != nullptr && send != nullptr && recv != nullptr && pending != nullptr &&
               free != nullptr;
    }
};

class Connection {
public:
    // Takes the accepted socket; `session` (owned, may be null) when TLS was accepted on it;
    // `ticket`: its place among the server's connections, given up when the socket closes.
    Connection(platform::UniqueFd socket, SslSession* session, const TlsCalls* tls,
               servers::ConnectionGate::Ticket ticket = {});
    ~Connection();  // frees the session, closes the socket gracefully
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Socket() const { return socket_.Get(); }
    bool IsTls() const { return session_ != nullptr; }
    // The peer as dotted text and its port.
    const std::string& Peer() const { return peer_; }
    unsigned PeerPort() const { return peerPort_; }

    // Sends every byte. False (logged) when the peer is gone or stops taking data for 30 s.
    bool SendData(const void* data, size_t length);
    bool SendData(std::string_view data) { return SendData(data.data(), data.size()); }
    // `text` and CR LF in one send.
    bool SendLine(std::string_view text);
    // `prefix` (the response header), then the whole open file `fd` from its start, in 16 KiB
    // blocks.
    bool SendAFile(int fd, std::string_view prefix);

    enum : int { kClosed = 0, kError = -1, kTimedOut = -2 };
    // Waits up to `waitMs` for bytes and reads at most `capacity`: the count, kClosed when the
    // peer ended the connection, kError, or kTimedOut.
    int Receive(char* buffer, size_t capacity, int waitMs);

    // A request on this connection logged in: it no longer counts against its address's cap.
    void LoggedIn() { ticket_.LoggedIn(); }

    // Ends the sending direction, then reads and discards what the peer still sends until it
    // closes (at most 60 s, not past shutdown), and closes the socket.
    void CloseGracefully();

private:
    platform::UniqueFd socket_;
    SslSession* session_;
    const TlsCalls* tls_;
    std::string peer_;
    unsigned peerPort_ = 0;
    servers::ConnectionGate::Ticket ticket_;
};

}  // namespace msgrelay::http
