// Client and server sessions over loopback: verification, data transfer, the ends of a
// session, non-blocking sockets and handshakes that fail.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tlsshim/tls_fixture.h"

namespace msgrelay::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The test CA's "localhost" certificate is installed and the test CA is the only trust anchor.
class SessionTest : public TlsTest {
protected:
    // Every test starts with the CA-signed "localhost" pair installed and the library initialised.
    // Tests that change files or settings afterwards call Restart.
    void SetUp() override {
        InstallServerFiles(Pki().serverCertificate, Pki().serverKey);
        TrustTestCa();
        ASSERT_EQ(sslInitLib(), 1);
    }
};

// Deterministic bytes without a short period. For example, i = 2 gives 262 & 0xFF = 6, and i = 251
// gives 32881 + 1 = 32882, whose low byte is 114. A lost or reordered chunk therefore changes the
// comparison.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return data;
}

// 100 KiB exceeds TLS's 16 KiB record limit, so the transfer spans many records in each direction.
TEST_F(SessionTest, VerifiedSessionCarriesDataBothWays) {
    const std::string payload = Pattern(100 * 1024);
    AcceptResult accepted;
    std::string greeting;
    std::string echoed;
    LoopbackServer server(AcceptTls(accepted, [&](SslSession* session) {
        greeting = ReceiveExactly(session, 5);
        EXPECT_EQ(sslSend(session, "world", 5), 5);
        echoed = ReceiveExactly(session, payload.size());
        EXPECT_EQ(sslSend(session, echoed.data(), static_cast<int>(echoed.size())),
                  static_cast<int>(echoed.size()));
    }));

    ClientSession client(server.Port(), "localhost");
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();
    // A verified session's diagnostic starts with the protocol version.
    EXPECT_THAT(client.Diagnostic(), StartsWith("TLSv1."));
    EXPECT_THAT(client.Diagnostic(), Not(HasSubstr("not verified")));
    EXPECT_FALSE(IsNonBlocking(client.Fd())) << "the caller's blocking mode must be restored";

    EXPECT_EQ(sslSend(client.Get(), "hello", 5), 5);
    EXPECT_EQ(ReceiveExactly(client.Get(), 5), "world");
    EXPECT_EQ(sslSend(client.Get(), payload.data(), static_cast<int>(payload.size())),
              static_cast<int>(payload.size()));
    // The strings are compared with == so that a failure does not print 100 KiB.
    EXPECT_TRUE(ReceiveExactly(client.Get(), payload.size()) == payload);
    client.Close();
    server.Join();
    EXPECT_TRUE(accepted.accepted) << accepted.errorText;
    EXPECT_THAT(accepted.errorText, IsEmpty());
    EXPECT_EQ(greeting, "hello");
    EXPECT_TRUE(echoed == payload);
}

// 1000 bytes arrive in one record. Reading 10 leaves 990 decrypted and buffered, reading those
// leaves 0, and a null session gives -1.
TEST_F(SessionTest, DataPendingCountsDecryptedBytesNotYetRead) {
    const std::string record = Pattern(1000);
    AcceptResult accepted;
    LoopbackServer server(AcceptTls(accepted, [&](SslSession* session) {
        EXPECT_EQ(sslSend(session, record.data(), static_cast<int>(record.size())), 1000);
        ReceiveExactly(session, 1);  // hold the session until the client is done
    }));
    ClientSession client(server.Port(), "localhost");
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();

    char head[10];
    ASSERT_EQ(sslRecv(client.Get(), head, sizeof head), 10);
    EXPECT_EQ(sslDataPending(client.Get()), 990);
    EXPECT_EQ(std::string(head, 10) + ReceiveExactly(client.Get(), 990), record);
    EXPECT_EQ(sslDataPending(client.Get()), 0);
    EXPECT_EQ(sslDataPending(nullptr), -1);
}

// Selects which pair the case installs over the one from SetUp; kCaSigned installs nothing and
// keeps the SetUp pair.
enum class ServerCertificate {
    kCaSigned,         // signed by the trusted test CA
    kViaIntermediate,  // signed by an intermediate that SSLSERVER.CRT carries after it
    kSelfSigned,       // not trusted
};

// flags and hostName go to the client session as given. diagnosticPart must appear in the
// diagnostic whether the session connects or fails.
struct VerifyCase {
    const char* name;
    const char* hostName;
    unsigned flags;
    const char* verifyPeerSetting;  // nullptr: not in SMSGW.INI
    ServerCertificate server;
    bool connects;
    const char* diagnosticPart;
};

// Google Test uses this overload when it prints a parameter, so messages show the case name.
void PrintTo(const VerifyCase& c, std::ostream* out) {
    *out << c.name;
}

class VerificationTest : public SessionTest, public ::testing::WithParamInterface<VerifyCase> {};

// Each case installs its pair and rewrites the settings, then restarts before connecting.
TEST_P(VerificationTest, ConnectsOnlyWhenTheServerIsVerifiedOrVerificationIsOff) {
    const VerifyCase& c = GetParam();
    if (c.server == ServerCertificate::kViaIntermediate) {
        InstallServerFiles(Pki().chainedServerCertificate + Pki().intermediateCertificate,
                           Pki().chainedServerKey);
    } else if (c.server == ServerCertificate::kSelfSigned) {
        InstallServerFiles(Pki().selfSignedCertificate, Pki().selfSignedKey);
    }
    // The TLSVerifyPeer line is sent only when the case sets one; an empty string adds no line.
    TrustTestCa(c.verifyPeerSetting != nullptr
                    ? std::string("TLSVerifyPeer=") + c.verifyPeerSetting + "\r\n"
                    : "");
    Restart();

    AcceptResult accepted;
    std::string received;
    LoopbackServer server(
        AcceptTls(accepted, [&](SslSession* session) { received = ReceiveExactly(session, 4); }));
    ClientSession client(server.Port(), c.hostName, c.flags);
    EXPECT_EQ(client.Get() != nullptr, c.connects) << client.Diagnostic();
    EXPECT_THAT(client.Diagnostic(), HasSubstr(c.diagnosticPart));
    if (client.Get() != nullptr) {
        EXPECT_EQ(sslSend(client.Get(), "ping", 4), 4);
    }
    client.Close();
    server.Join();
    // The server's accept succeeds exactly when the client connects; a refused handshake leaves
    // nothing received.
    EXPECT_EQ(accepted.accepted, c.connects) << accepted.errorText;
    EXPECT_EQ(received, c.connects ? "ping" : "");
}

constexpr const char* kVerified = "TLSv1.";
constexpr const char* kUnverified = "server certificate not verified";
constexpr ServerCertificate kCa = ServerCertificate::kCaSigned;
constexpr ServerCertificate kChained = ServerCertificate::kViaIntermediate;
constexpr ServerCertificate kSelf = ServerCertificate::kSelfSigned;
constexpr const char* kNameMismatch = "certificate verification failed: hostname mismatch";

// TLSVerifyPeer values No, 0, off and false turn verification off, in the mixed cases shown.
// Empty, yes, 1, TRUE and ON leave it on. The SSL_SESSION_NO_VERIFY flag turns it off for one
// session, and only under that flag is a null host name accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerificationTest,
    ::testing::Values(
        VerifyCase{"NameInCertificate", "localhost", 0, nullptr, kCa, true, kVerified},
        VerifyCase{"AddressInCertificate", "127.0.0.1", 0, nullptr, kCa, true, kVerified},
        VerifyCase{"OtherName", "wrong.example", 0, nullptr, kCa, false, kNameMismatch},
        VerifyCase{"OtherAddress", "127.0.0.2", 0, nullptr, kCa, false, "IP address mismatch"},
        VerifyCase{"OtherNameWithoutVerifyFlag", "wrong.example", SSL_SESSION_NO_VERIFY, nullptr,
                   kCa, true, kUnverified},
        VerifyCase{"VerifyPeerNo", "wrong.example", 0, "No", kCa, true, kUnverified},
        VerifyCase{"VerifyPeerZero", "wrong.example", 0, "0", kCa, true, kUnverified},
        VerifyCase{"VerifyPeerOff", "wrong.example", 0, "off", kCa, true, kUnverified},
        VerifyCase{"VerifyPeerFalse", "wrong.example", 0, "false", kCa, true, kUnverified},
        VerifyCase{"VerifyPeerEmpty", "wrong.example", 0, "", kCa, false, kNameMismatch},
        VerifyCase{"VerifyPeerYes", "wrong.example", 0, "yes", kCa, false, kNameMismatch},
        VerifyCase{"VerifyPeerOne", "wrong.example", 0, "1", kCa, false, kNameMismatch},
        VerifyCase{"VerifyPeerTrue", "wrong.example", 0, "TRUE", kCa, false, kNameMismatch},
        VerifyCase{"VerifyPeerOn", "wrong.example", 0, "ON", kCa, false, kNameMismatch},
        VerifyCase{"UntrustedSelfSigned", "localhost", 0, nullptr, kSelf, false,
                   "certificate verification failed: self"},
        VerifyCase{"UntrustedSelfSignedWithoutVerifyFlag", "localhost", SSL_SESSION_NO_VERIFY,
                   nullptr, kSelf, true, kUnverified},
        VerifyCase{"NoHostName", "", 0, nullptr, kCa, false, "no host name"},
        VerifyCase{"NoHostNameWithoutVerifyFlag", nullptr, SSL_SESSION_NO_VERIFY, nullptr, kCa,
                   true, kUnverified},
        VerifyCase{"ChainThroughIntermediate", "localhost", 0, nullptr, kChained, true, kVerified}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

// A missing TLSCAFile fails verifying sessions with a message that names the path joined to the
// data directory; sessions with SSL_SESSION_NO_VERIFY still connect.
TEST_F(SessionTest, UnloadableTrustStoreFailsOnlyVerifyingSessions) {
    WriteSettings("TLSCAFile=missing-ca.pem\r\n");
    Restart();
    for (const unsigned flags : {0u, SSL_SESSION_NO_VERIFY}) {
        SCOPED_TRACE(flags);
        AcceptResult accepted;
        LoopbackServer server(AcceptTls(accepted));
        ClientSession client(server.Port(), "localhost", flags);
        if (flags == 0) {
            EXPECT_EQ(client.Get(), nullptr);
            EXPECT_THAT(client.Diagnostic(), HasSubstr("TLSCAFile " + (dir_ / "missing-ca.pem")));
        } else {
            EXPECT_NE(client.Get(), nullptr) << client.Diagnostic();
        }
    }
}

// The peer ends the session with a close notify, or just closes its socket (as many HTTP
// servers do): both read as an orderly end. Sending afterwards fails with -1; SIGPIPE is
// left at its default here, so a send that raised it would end the test run.
class PeerCloseTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

// With close notify, the server just frees its session. Without it, the server shuts its write
// side first.
TEST_P(PeerCloseTest, ReadsZeroThenSendFailsWithoutSignal) {
    const bool closeNotify = GetParam();
    AcceptResult accepted;
    LoopbackServer server([&](int fd) {
        SslSession* session = sslAcceptSession(fd, nullptr, 0);
        accepted.accepted = session != nullptr;
        if (!closeNotify) {
            // The end of the stream comes first, so the close notify below never gets out.
            shutdown(fd, SHUT_WR);
        }
        sslFreeSession(session);
    });
    ClientSession client(server.Port(), "localhost");
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();
    char buffer[64];
    // Either ending reads as 0, an orderly end, not as an error.
    EXPECT_EQ(sslRecv(client.Get(), buffer, sizeof buffer), 0);
    server.Join();
    EXPECT_TRUE(accepted.accepted);

    // A write to a closed peer can be taken by the local socket before the failure is seen, so
    // sends are repeated, up to 100 times, until the first -1.
    int result = 0;
    for (int attempt = 0; attempt < 100 && result != -1; ++attempt) {
        result = sslSend(client.Get(), buffer, sizeof buffer);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sslRecv(client.Get(), buffer, sizeof buffer), -1) << "a failed session stays failed";
}

// Names the two instances CloseNotify and SocketClosed.
INSTANTIATE_TEST_SUITE_P(Ends, PeerCloseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CloseNotify" : "SocketClosed";
                         });

// With the fourth argument true, the socket stays non-blocking after the handshake. A read with
// nothing to read returns SSL_RECV_WOULD_BLOCK instead of waiting.
TEST_F(SessionTest, NonBlockingSocketReportsWouldBlockThenDelivers) {
    AcceptResult accepted;
    std::string request;
    LoopbackServer server(AcceptTls(accepted, [&](SslSession* session) {
        request = ReceiveExactly(session, 2);
        if (request == "go") {
            EXPECT_EQ(sslSend(session, "ping", 4), 4);
        }
        // This byte never comes; the read ends only when the client closes, which keeps the
        // session open until then.
        ReceiveExactly(session, 1);
    }));
    ClientSession client(server.Port(), "localhost", 0, true);
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();
    EXPECT_TRUE(IsNonBlocking(client.Fd()));

    char buffer[16];
    // The server sends nothing before it has read "go".
    EXPECT_EQ(sslRecv(client.Get(), buffer, sizeof buffer), SSL_RECV_WOULD_BLOCK);
    EXPECT_EQ(sslSend(client.Get(), "go", 2), 2);
    std::string reply;
    while (reply.size() < 4) {
        pollfd entry{client.Fd(), POLLIN, 0};
        // A readable socket may hold only part of a record, or handshake messages rather than
        // data. sslRecv can then still report would-block, so the loop polls again, for up to 20
        // seconds.
        ASSERT_EQ(poll(&entry, 1, 20000), 1) << "no reply from the server";
        const int count = sslRecv(client.Get(), buffer, sizeof buffer);
        if (count == SSL_RECV_WOULD_BLOCK) {
            continue;
        }
        ASSERT_GT(count, 0);
        reply.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(reply, "ping");
    client.Close();
    server.Join();
    EXPECT_EQ(request, "go");
}

TEST_F(SessionTest, ClientReportsPeerThatHangsUpDuringHandshake) {
    // The server hangs up without a handshake. The client must fail and leave some text other than
    // "unchanged".
    LoopbackServer server([](int fd) { shutdown(fd, SHUT_RDWR); });
    ClientSession client(server.Port(), "localhost");
    EXPECT_EQ(client.Get(), nullptr);
    EXPECT_THAT(client.Diagnostic(), Not(IsEmpty()));
    EXPECT_NE(client.Diagnostic(), "unchanged");
}

TEST_F(SessionTest, ServerRejectsPlainHttpClient) {
    AcceptResult accepted;
    LoopbackServer server(AcceptTls(accepted));
    platform::UniqueFd fd = ConnectLoopback(server.Port());
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL keeps this send from raising SIGPIPE if the server has already closed.
    ASSERT_EQ(send(fd.Get(), request, sizeof request - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof request - 1));
    server.Join();
    EXPECT_FALSE(accepted.accepted);
    EXPECT_THAT(accepted.errorText, HasSubstr("http request"));
}

// With no pair installed, accepting fails. After installing one, with no further Restart, the next
// accept succeeds.
TEST_F(SessionTest, AcceptUsesCertificateInstalledAfterStart) {
    std::filesystem::remove(dir_ / "SSLSERVER.CRT");
    std::filesystem::remove(dir_ / "SSLSERVER.KEY");
    Restart();
    int pair[2];
    // socketpair gives a connected socket without a listener; the failure comes before any byte is
    // read.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const platform::UniqueFd local(pair[0]);
    const platform::UniqueFd remote(pair[1]);
    char errorText[2048] = "";
    EXPECT_EQ(sslAcceptSession(local.Get(), errorText, sizeof errorText), nullptr);
    EXPECT_THAT(errorText, HasSubstr("no server certificate installed"));

    InstallServerFiles(Pki().serverCertificate, Pki().serverKey);
    AcceptResult accepted;
    LoopbackServer server(AcceptTls(accepted));
    ClientSession client(server.Port(), "localhost");
    EXPECT_NE(client.Get(), nullptr) << client.Diagnostic();
    client.Close();
    server.Join();
    EXPECT_TRUE(accepted.accepted) << accepted.errorText;
}

// After sslTermLib, both the client and the server entry points refuse with "not initialised".
// sslInitLib then succeeds, and succeeds again when called a second time.
TEST_F(SessionTest, SessionsNeedTheLibraryInitialised) {
    sslTermLib();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const platform::UniqueFd local(pair[0]);
    const platform::UniqueFd remote(pair[1]);
    char text[256] = "";
    EXPECT_EQ(sslInitSession(local.Get(), "localhost", 0, text, sizeof text), nullptr);
    EXPECT_THAT(text, HasSubstr("not initialised"));
    // The text is cleared so the second check cannot pass on the first message.
    text[0] = '\0';
    EXPECT_EQ(sslAcceptSession(local.Get(), text, sizeof text), nullptr);
    EXPECT_THAT(text, HasSubstr("not initialised"));
    EXPECT_EQ(sslInitLib(), 1);
    EXPECT_EQ(sslInitLib(), 1) << "a second call while initialised is harmless";
}

// Bad arguments return -1 or null without failing a live session, which still carries "ok"
// afterwards. A zero-length send returns 0, but a zero-size receive returns -1.
TEST_F(SessionTest, RejectsInvalidArgumentsAndKeepsTheSessionUsable) {
    char shortText[4] = "xxx";
    // With four bytes the message is cut to three characters and the terminator.
    EXPECT_EQ(sslInitSession(-1, "localhost", 0, shortText, sizeof shortText), nullptr);
    EXPECT_EQ(std::strlen(shortText), 3u) << "cut to the buffer and terminated";
    EXPECT_EQ(sslInitSession(-1, "localhost", 0, nullptr, 0), nullptr);
    EXPECT_EQ(sslSend(nullptr, "x", 1), -1);
    EXPECT_EQ(sslRecv(nullptr, shortText, 1), -1);
    sslFreeSession(nullptr);

    AcceptResult accepted;
    std::string received;
    LoopbackServer server(
        AcceptTls(accepted, [&](SslSession* session) { received = ReceiveExactly(session, 2); }));
    ClientSession client(server.Port(), "localhost");
    ASSERT_NE(client.Get(), nullptr) << client.Diagnostic();
    EXPECT_EQ(sslSend(client.Get(), "x", -1), -1);
    EXPECT_EQ(sslSend(client.Get(), nullptr, 1), -1);
    EXPECT_EQ(sslSend(client.Get(), "", 0), 0);
    EXPECT_EQ(sslRecv(client.Get(), shortText, 0), -1);
    EXPECT_EQ(sslRecv(client.Get(), nullptr, 4), -1);
    EXPECT_EQ(sslSend(client.Get(), "ok", 2), 2);
    client.Close();
    server.Join();
    EXPECT_EQ(received, "ok");
}

}  // namespace
}  // namespace msgrelay::testing
