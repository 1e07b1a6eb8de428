// A scripted HTTP/1.1 server on loopback for the client tests: it reads each request head,
// records it, and answers with the bytes a handler returns, then keeps the connection open,
// closes it, hangs, sends a body without end, or (as a proxy answering CONNECT) relays the
// connection to another loopback port. Optionally TLS, with a certificate from the test PKI.
//
// Each connection has its own thread; destroying the server wakes and joins them all.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace msgrelay::testing {

// One request the server read.
struct HttpExchange {
    unsigned connection = 0;  // 1-based number of the connection it came on
    std::string head;         // request line and headers, through the blank line
    std::string peer;         // the client's address ("127.0.0.2")

    std::string RequestLine() const;
    // The first header of that name (without regard to case), value without blanks.
    std::optional<std::string> Header(std::string_view name) const;
};

struct HttpReply {
    enum class Then {
        kKeepOpen,     // read the next request on the connection
        kClose,        // close the connection
        kHang,         // neither read nor close until the server is destroyed
        kEndlessBody,  // send filler bytes until the peer goes away
        kTunnel,       // relay raw bytes to 127.0.0.1:tunnelTo both ways (a CONNECT proxy)
    };
    std::string bytes;  // sent as they are (may be empty)
    Then then = Then::kKeepOpen;
    uint16_t tunnelTo = 0;
};

// "HTTP/1.1 <status> X" with Content-Length and `body`; `headers` are extra header lines, each
// ending in CR LF.
HttpReply Respond(int status, std::string_view body, std::string_view headers = "");

class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;
    struct Tls {
        std::string certificate;  // PEM
        std::string key;
    };

    explicit HttpTestServer(Handler handler, std::optional<Tls> tls = std::nullopt,
                            const char* address = "127.0.0.1");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t Port() const { return port_; }
    std::vector<HttpExchange> Requests() const;
    unsigned Connections() const { return connections_.load(); }
    // TLS handshakes the server could not complete (the client refused).
    unsigned FailedHandshakes() const { return failedHandshakes_.load(); }
    // Waits until at least `count` requests were read.
    bool WaitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    class Connection;
    void AcceptLoop();
    void Serve(int fd, unsigned number, std::string peer);

    Handler handler_;
    void* tlsContext_ = nullptr;  // SSL_CTX
    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> connections_{0};
    std::atomic<unsigned> failedHandshakes_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::vector<HttpExchange> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> threads_;
};

}  // namespace msgrelay::testing
