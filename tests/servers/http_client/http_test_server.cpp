/*
 * Runs a scripted loopback server. The constructor can build an OpenSSL server context from
 * in-memory PEM, then binds and listens on a port the kernel picks and starts AcceptLoop.
 * AcceptLoop gives each accepted socket its own Serve thread. Serve reads request heads up to the
 * blank line and records each one under mutex_, signalling changed_ so WaitForRequests wakes. It
 * then writes the handler's bytes and acts on the reply's Then choice. The destructor sets
 * stopping_, shuts down the listener and every open socket, and joins all threads before it frees
 * the TLS context.
 */
#include "servers/http_client/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace msgrelay::testing {

std::string HttpExchange::RequestLine() const {
    // The text before the first CR LF. If the head has no CR LF, find returns npos and the whole
    // head is returned.
    return head.substr(0, head.find("\r\n"));
}

std::optional<std::string> HttpExchange::Header(std::string_view name) const {
    size_t start = head.find("\r\n");
    // start + 2 < size stops the scan at the final CR LF of the blank line. For a 40-byte head
    // ending in CR LF CR LF, the empty line leaves start at 38, and 40 < 40 fails.
    while (start != std::string::npos && start + 2 < head.size()) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        // The name must be followed directly by a colon, so "Host" matches neither "Hostname:" nor
        // "Host :". The name is compared without regard to case.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), std::string(name).c_str(), name.size()) == 0) {
            std::string value = line.substr(name.size() + 1);
            // Drops only leading spaces, so "Host:   h" gives "h". Tabs and trailing blanks stay.
            // An all-space value becomes empty, because find_first_not_of returns npos and
            // erase(0, npos) clears the string.
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
        start = end;
    }
    return std::nullopt;
}

HttpReply Respond(int status, std::string_view body, std::string_view headers) {
    HttpReply reply;
    // The reason phrase is always "X". Content-Length counts body bytes, so a 5-byte body gives
    // "Content-Length: 5". The blank line follows `headers`, so each extra line must end in CR LF
    // or the head runs into the body.
    reply.bytes = "HTTP/1.1 " + std::to_string(status) +
                  " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                  std::string(headers) + "\r\n" + std::string(body);
    return reply;
}

// The connection's bytes, plain or through OpenSSL.
class HttpTestServer::Connection {
public:
    // Owns only the SSL object. The socket stays open here and is closed by Serve after it leaves
    // openFds_.
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Connection() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
    }
    long Read(char* buffer, size_t size) {
        if (ssl_ != nullptr) {
            const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
            // Maps OpenSSL results onto recv's convention. A clean TLS close becomes 0 (end of
            // stream), and any other failure becomes -1.
            return got > 0 ? got : (SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        return recv(fd_, buffer, size, 0);
    }
    bool Write(std::string_view bytes) {
        // Loops because a send may take fewer bytes than asked. Any result of 0 or less ends the
        // write as failed. MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on the plain
        // path.
        while (!bytes.empty()) {
            const long sent = ssl_ != nullptr
                                  ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                                  : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

HttpTestServer::HttpTestServer(Handler handler, std::optional<Tls> tls, const char* address)
    : handler_(std::move(handler)) {
    signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the test program
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        BIO* certBio =
            BIO_new_mem_buf(tls->certificate.data(), static_cast<int>(tls->certificate.size()));
        BIO* keyBio = BIO_new_mem_buf(tls->key.data(), static_cast<int>(tls->key.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // On failure the test is marked failed, but construction goes on and the server still
        // listens.
        if (SSL_CTX_use_certificate(context, cert) != 1 ||
            SSL_CTX_use_PrivateKey(context, key) != 1) {
            ADD_FAILURE() << "test server cannot use its certificate";
        }
        // The context keeps its own references to the certificate and key, so the parsed objects
        // and memory BIOs are released here.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
        tlsContext_ = context;
    }
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    // sin_port stays 0 from the value-initialisation, so bind takes any free port.
    inet_pton(AF_INET, address, &bound.sin_addr);
    socklen_t length = sizeof bound;
    const int yes = 1;
    setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // !listener_ catches a failed socket call. On any failure port_ stays 0 and no accept thread
    // starts, which the destructor allows for through joinable().
    if (!listener_ || bind(listener_.Get(), reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
        listen(listener_.Get(), 64) != 0 ||
        getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ADD_FAILURE() << "cannot listen on " << address;
        return;
    }
    // getsockname reports the port the kernel chose in place of 0.
    port_ = ntohs(bound.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    // Set before waking anything, so every loop that wakes sees it and exits.
    stopping_ = true;
    if (listener_) {
        // Shutting down the listening socket makes the blocked accept4 return with an error, and
        // AcceptLoop then sees stopping_ and returns.
        shutdown(listener_.Get(), SHUT_RDWR);
    }
    if (acceptThread_.joinable()) {
        // The accept thread is joined before threads_ is taken, so no Serve thread can be added
        // after the swap.
        acceptThread_.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const int fd : openFds_) {
            shutdown(fd, SHUT_RDWR);  // wakes reads, relays and hanging replies
        }
        // Swapped out under the lock and joined outside it, because each Serve thread takes mutex_
        // to erase its socket before it ends.
        threads.swap(threads_);
    }
    // Wakes Serve threads waiting after a kHang reply. Their predicate reads stopping_, which is
    // already true.
    changed_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (tlsContext_ != nullptr) {
        SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
    }
}

std::vector<HttpExchange> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns false if the timeout passes first. The predicate is checked again on each notify
    // from Serve or the destructor.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpTestServer::AcceptLoop() {
    while (!stopping_) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int fd =
            accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) {
                return;
            }
            continue;
        }
        // Connections are numbered from 1 in accept order. The count also includes a socket
        // accepted during shutdown and closed at once.
        const unsigned number = ++connections_;
        std::lock_guard lock(mutex_);
        // Rechecked under mutex_, so a socket accepted during destruction never gets a thread that
        // the destructor's swap would miss.
        if (stopping_) {
            close(fd);
            return;
        }
        openFds_.push_back(fd);
        char peer[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
        threads_.emplace_back(
            [this, fd, number, address = std::string(peer)] { Serve(fd, number, address); });
    }
}

namespace {

// Relays bytes between the two sockets until either side ends.
void Relay(int a, int b) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // poll waits at most 10 seconds. Ten quiet seconds, a poll error, either side reaching end of
    // stream, or a failed send each end the relay.
    while (poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const long got = recv(fds[i].fd, buffer, sizeof buffer, 0);
            // A send shorter than the bytes read counts as failure, so a piece is never relayed
            // only in part.
            if (got <= 0 ||
                send(fds[1 - i].fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) {
                return;
            }
        }
    }
}

// Always connects to loopback. Returns -1 when nothing accepts on that port.
int ConnectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void HttpTestServer::Serve(int fd, unsigned number, std::string peer) {
    SSL* ssl = nullptr;
    if (tlsContext_ != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
        SSL_set_fd(ssl, fd);
        // On a failed handshake no request is recorded. The socket leaves openFds_ and is closed
        // here, and FailedHandshakes counts it.
        if (SSL_accept(ssl) != 1) {
            ++failedHandshakes_;
            SSL_free(ssl);
            ssl = nullptr;
            std::lock_guard lock(mutex_);
            openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
            close(fd);
            return;
        }
    }
    {
        // Scoped so the SSL object is freed before the socket is closed at the end of Serve.
        Connection connection(fd, ssl);
        std::string pending;
        char buffer[16384];
        bool open = true;
        while (open && !stopping_) {
            size_t end;
            // Reads until pending holds a whole head. Bytes after the blank line stay in pending
            // as the start of the next request, so pipelined heads are answered in turn. A request
            // body is not consumed on its own, so its bytes become part of the next head.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const long got = connection.Read(buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                pending.append(buffer, static_cast<size_t>(got));
            }
            if (!open) {
                break;
            }
            // end + 4 takes the head through its blank line; end 30 gives a 34-byte head.
            HttpExchange exchange{number, pending.substr(0, end + 4), peer};
            pending.erase(0, end + 4);
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so WaitForRequests sees the request even while
                // its reply hangs.
                requests_.push_back(exchange);
            }
            changed_.notify_all();
            const HttpReply reply = handler_(exchange);
            // A failed write ends the connection without looking at reply.then.
            if (!connection.Write(reply.bytes)) {
                break;
            }
            switch (reply.then) {
                case HttpReply::Then::kKeepOpen:
                    break;
                case HttpReply::Then::kClose:
                    open = false;
                    break;
                case HttpReply::Then::kHang: {
                    std::unique_lock lock(mutex_);
                    // The connection is never read again. The wait ends only when the destructor
                    // sets stopping_ and notifies changed_.
                    changed_.wait(lock, [this] { return stopping_.load(); });
                    open = false;
                    break;
                }
                case HttpReply::Then::kEndlessBody: {
                    const std::string filler(16384, 'x');
                    // Stops when a write fails, either because the peer went away or because the
                    // destructor's shutdown broke a blocked write, or when stopping_ is seen.
                    while (!stopping_ && connection.Write(filler)) {
                    }
                    open = false;
                    break;
                }
                case HttpReply::Then::kTunnel: {
                    // The reply bytes, such as a 200 answer to CONNECT, are already written. Relay
                    // works on the raw sockets, not through any SSL session. If nothing listens on
                    // tunnelTo, the client connection just closes.
                    const int target = ConnectTo(reply.tunnelTo);
                    if (target >= 0) {
                        Relay(fd, target);
                        close(target);
                    }
                    open = false;
                    break;
                }
            }
        }
    }
    // The socket leaves openFds_ and is closed under the lock, so the destructor never shuts down
    // a descriptor that was already closed or reused.
    std::lock_guard lock(mutex_);
    openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
    close(fd);
}

}  // namespace msgrelay::testing
