// Fixtures of the tlsshim tests: a private data directory per test, SMSGW.INI settings, and
// TLS peers on 127.0.0.1 running in their own threads.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "support/test_support.h"
#include "tlsshim/test_pki.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::testing {

// Listens on 127.0.0.1 (port from bind 0) and hands the one connection it accepts to `serve`
// in a thread of its own; the socket is closed when `serve` returns. Destroying the server
// stops a pending accept and joins the thread.
class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int fd)> serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return port_; }
    // Waits until `serve` has returned: what it recorded may be read afterwards.
    void Join();

private:
    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// What the server side of one TLS connection saw.
struct AcceptResult {
    bool accepted = false;
    std::string errorText;
};

// A LoopbackServer that runs sslAcceptSession and, on success, `serve` with the session
// (freed afterwards). `result` must outlive the server.
std::function<void(int)> AcceptTls(AcceptResult& result,
                                   std::function<void(SslSession*)> serve = {});

// A blocking TCP connection to 127.0.0.1:`port`.
platform::UniqueFd ConnectLoopback(uint16_t port);

// A client connection to 127.0.0.1:`port` and its TLS session (null when the handshake
// failed). The session is freed and the socket closed when destroyed, or by Close().
class ClientSession {
public:
    ClientSession(uint16_t port, const char* hostName, unsigned flags = 0,
                  bool nonBlocking = false);
    ~ClientSession() { Close(); }
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    SslSession* Get() const { return session_; }
    int Fd() const { return fd_.Get(); }
    const std::string& Diagnostic() const { return diagnostic_; }
    void Close();

private:
    platform::UniqueFd fd_;
    SslSession* session_ = nullptr;
    std::string diagnostic_;
};

bool IsNonBlocking(int fd);

// Reads from `session` until `size` bytes arrived or the read fails or ends.
std::string ReceiveExactly(SslSession* session, size_t size);

// Each test gets its own data directory ($MSGRELAY_HOME, which is also the private data
// directory) holding SMSGW.INI. The library is terminated after every test.
class TlsTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Replaces the [SMSGW] section of SMSGW.INI with `lines` ("Key=Value\r\n"...).
    void WriteSettings(const std::string& lines);
    // Writes SSLSERVER.CRT and SSLSERVER.KEY (names as given, to test other spellings).
    void InstallServerFiles(const std::string& certificate, const std::string& key,
                            const std::string& certificateName = "SSLSERVER.CRT",
                            const std::string& keyName = "SSLSERVER.KEY");
    // Writes the test CA to ca.pem and trusts only it (TLSCAFile), plus `extraLines`.
    void TrustTestCa(const std::string& extraLines = "");
    // sslTermLib then sslInitLib, so changed settings take effect.
    void Restart();

    TempDir dir_;
    ScopedEnv home_{"MSGRELAY_HOME", dir_.Path()};
    ScopedEnv privateDir_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
};

}  // namespace msgrelay::testing
