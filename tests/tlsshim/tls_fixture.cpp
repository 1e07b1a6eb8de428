/*
 * Supplies the plumbing for TLS tests: a one-shot listener on the loopback address served by a
 * background thread, and a client that connects and starts a TLS session through the library under
 * test. It also provides a fixture that writes settings files into a per-test directory. A test
 * writes settings and server files, calls Restart so the library reloads them, starts a
 * LoopbackServer with AcceptTls, connects a ClientSession to its Port, and calls Join before
 * reading the AcceptResult. Socket set-up failures are reported with ADD_FAILURE and leave empty
 * descriptors rather than aborting the test.
 */
#include "tlsshim/tls_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "acctstore/acctstore.h"

namespace msgrelay::testing {

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back into address.
// On any failure port_ stays 0 and no thread starts, so the destructor has nothing to join.
LoopbackServer::LoopbackServer(std::function<void(int fd)> serve) {
    listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener_ || bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_.Get(), 4) != 0 ||
        getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        return;
    }
    port_ = ntohs(address.sin_port);
    // The thread accepts exactly one connection; its descriptor is closed when connection leaves
    // scope after serve returns, and serve never runs if accept fails.
    thread_ = std::thread([this, serve = std::move(serve)] {
        platform::UniqueFd connection(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) {
            serve(connection.Get());
        }
    });
}

// Join must run here, because destroying a still-joinable std::thread member would call
// std::terminate; the listener is closed only afterwards, by its member destructor.
LoopbackServer::~LoopbackServer() {
    if (listener_) {
        shutdown(listener_.Get(), SHUT_RDWR);  // wakes an accept still waiting
    }
    Join();
}

// Can be called repeatedly; once the thread has been joined, later calls do nothing.
void LoopbackServer::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::function<void(int)> AcceptTls(AcceptResult& result, std::function<void(SslSession*)> serve) {
    // Runs on the server thread, so result is written there and should be read only after
    // LoopbackServer::Join.
    return [&result, serve = std::move(serve)](int fd) {
        // The marker text shows whether sslAcceptSession wrote a message at all.
        char errorText[2048] = "unchanged";
        SslSession* session = sslAcceptSession(fd, errorText, sizeof errorText);
        result.accepted = session != nullptr;
        result.errorText = errorText;
        if (session != nullptr && serve) {
            serve(session);
        }
        sslFreeSession(session);
    };
}

// On failure the returned descriptor is empty, and the test is marked failed without stopping.
platform::UniqueFd ConnectLoopback(uint16_t port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!fd || connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
        return {};
    }
    return fd;
}

// fd_ is connected before the body runs; when the connection fails, session_ stays null and the
// diagnostic stays empty.
ClientSession::ClientSession(uint16_t port, const char* hostName, unsigned flags, bool nonBlocking)
    : fd_(ConnectLoopback(port)) {
    if (!fd_) {
        return;
    }
    if (nonBlocking) {
        // O_NONBLOCK is set before sslInitSession, so the handshake itself runs on the
        // non-blocking socket.
        fcntl(fd_.Get(), F_SETFL, fcntl(fd_.Get(), F_GETFL) | O_NONBLOCK);
    }
    char diagnostic[1024] = "unchanged";
    session_ = sslInitSession(fd_.Get(), hostName, flags, diagnostic, sizeof diagnostic);
    diagnostic_ = diagnostic;
}

// The session is freed before its socket is closed; nulling session_ lets the destructor call
// Close again after an explicit Close.
void ClientSession::Close() {
    sslFreeSession(session_);
    session_ = nullptr;
    fd_.Reset();
}

bool IsNonBlocking(int fd) {
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

std::string ReceiveExactly(SslSession* session, size_t size) {
    std::string data(size, '\0');
    size_t received = 0;
    while (received < size) {
        // Each read is capped at 16384 bytes so the length fits in an int; for example, size 40000
        // asks for 16384, 16384 and then at most 7232.
        const int count = sslRecv(session, data.data() + received,
                                  static_cast<int>(std::min<size_t>(size - received, 16384)));
        if (count <= 0) {
            break;
        }
        received += static_cast<size_t>(count);
    }
    // After a failed or ended read the string is shortened to what arrived, so callers detect a
    // short read by its length.
    data.resize(received);
    return data;
}

void TlsTest::TearDown() {
    // Runs after every test, so the next test starts with the library uninitialised.
    sslTermLib();
}

void TlsTest::WriteSettings(const std::string& lines) {
    WriteFile(dir_ / "SMSGW.INI", "[SMSGW]\r\n" + lines);
    // Points the library at the file just written; Restart is what makes changed settings take
    // effect.
    SMSIniSetFilename((dir_ / "SMSGW.INI").c_str());
}

void TlsTest::InstallServerFiles(const std::string& certificate, const std::string& key,
                                 const std::string& certificateName, const std::string& keyName) {
    WriteFile(dir_ / certificateName, certificate);
    WriteFile(dir_ / keyName, key);
}

void TlsTest::TrustTestCa(const std::string& extraLines) {
    WriteFile(dir_ / "ca.pem", Pki().caCertificate);
    WriteSettings("TLSCAFile=" + (dir_ / "ca.pem") + "\r\n" + extraLines);
}

void TlsTest::Restart() {
    sslTermLib();
    // On failure ASSERT_EQ returns only from Restart, not from the calling test.
    ASSERT_EQ(sslInitLib(), 1);
}

}  // namespace msgrelay::testing
