// HttpResponseWait and WaitReadable on connections the test opened itself: every framing fed
// whole and one byte at a time, the failures, and a TLS connection through the TLS library.
#include "servers/http_client/response_wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/gateway_home.h"
#include "servers/http_client/http_test_server.h"
#include "servers/http_client/tls_calls.h"
#include "servers/http_client/wait_readable.h"
#include "tlsshim/test_pki.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::http_client {
namespace {

using testing::GatewayHome;

// A connected pair: the test writes the server's bytes into `server`, the reader reads
// `client`.
struct SocketPair {
    SocketPair() {
        int fds[2];
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor. On failure both ends stay invalid.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client.Reset(fds[0]);
        server.Reset(fds[1]);
    }
    platform::UniqueFd client;
    platform::UniqueFd server;
};

// Writes `bytes` in pieces of `piece` bytes from a thread of its own, then closes its end when
// `close` is set. Stops when the reader has closed its end.
std::thread Feed(int fd, std::string bytes, size_t piece, bool close) {
    // bytes is moved into the lambda, so the caller's string may go away at once. The caller must
    // join the returned thread.
    return std::thread([fd, bytes = std::move(bytes), piece, close] {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const std::string part = bytes.substr(at, piece);
            // After the reader resets its end, send fails rather than raising SIGPIPE, and the
            // feeder stops.
            if (send(fd, part.data(), part.size(), MSG_NOSIGNAL) !=
                static_cast<long>(part.size())) {
                return;
            }
        }
        if (close) {
            // Half-closes: the reader sees end of stream, which close-delimited and truncated
            // cases need.
            shutdown(fd, SHUT_WR);
        }
    });
}

struct Case {
    const char* name;
    const char* bytes;
    bool close;       // the server closes after sending
    bool headerOnly;  // the answer to a HEAD
    int status;       // 0: no complete response
    const char* body;
};

// Size limits assume the fixture's HttpClientMaxResponseSize of 1024. A Content-Length of 5000 and
// a chunk of 0x800 (2048) both exceed it. A 304, or an answer to HEAD, has no body whatever
// Content-Length says.
const Case kCases[] = {
    {"content-length",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello", false, false,
     200, "hello"},
    {"chunked, de-chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n "
     "world\r\n0\r\n\r\n",
     false, false, 200, "hello world"},
    {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nto the end", true, false, 200, "to the end"},
    {"204 on an open connection", "HTTP/1.1 204 No Content\r\n\r\n", false, false, 204, ""},
    {"304 on an open connection", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", false,
     false, 304, ""},
    {"100 Continue skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false,
     false, 201, "ok"},
    {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, false, 200, "hi"},
    {"headers only", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false, true, 200, ""},
    {"short body, then close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, false, 0,
     ""},
    {"close inside the headers", "HTTP/1.1 200 OK\r\nContent-Len", true, false, 0, ""},
    {"not HTTP", "SMTP ready\r\n\r\n", false, false, 0, ""},
    {"bad chunk size",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false, false,
     0, ""},
    {"announced body above the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", false,
     false, 0, ""},
    {"chunks above the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n",
     false, false, 0, ""},
};

class ResponseWaitTest : public ::testing::TestWithParam<size_t> {
protected:
    GatewayHome home_{"[SMSGW]\r\nHttpClientMaxResponseSize=1024\r\n"};
};

TEST_P(ResponseWaitTest, EveryFramingInPiecesOfAnySize) {
    const size_t piece = GetParam();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        std::string bytes = c.bytes;
        if (std::string_view(c.name) == "chunks above the limit") {
            // The announced chunk is really sent, so the refusal rests on its size and not on
            // waiting out the timeout.
            bytes += std::string(0x800, 'x');
        }
        std::thread feeder = Feed(pair.server.Get(), bytes, piece, c.close);
        HttpResponse response;
        // nullptr as the session reads the plain socket, and the last argument is the time-out.
        const size_t total =
            HttpResponseWait(pair.client.Get(), nullptr, &response, c.headerOnly, 5);
        pair.client.Reset();  // a refused response is not read to its end
        // Joined after the reset, so a feeder blocked on a full buffer fails its send and returns.
        feeder.join();
        if (c.status == 0) {
            EXPECT_EQ(total, 0u);
            EXPECT_TRUE(response.text.empty());
            continue;
        }
        // The return value is the length of the whole response text, headers plus body.
        ASSERT_EQ(total, response.text.size());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.Body(), c.body);
        EXPECT_EQ(response.bodyLength, std::string_view(c.body).size());
        // The status line comes back as received. Headers end with their blank line in either line
        // style, since bare-LF responses are accepted.
        EXPECT_TRUE(response.Headers().starts_with("HTTP/1.1 " + std::to_string(c.status)));
        EXPECT_TRUE(response.Headers().ends_with("\n\n") ||
                    response.Headers().ends_with("\r\n\r\n"));
    }
}

// Pieces of 1 and 7 bytes split status lines, headers and chunk-size lines at many points. With
// 4096 each case is sent in a single piece.
INSTANTIATE_TEST_SUITE_P(Pieces, ResponseWaitTest,
                         ::testing::Values(size_t{1}, size_t{7}, size_t{4096}));

TEST(ResponseWaitContentTest, ContentTypeIsReturned) {
    GatewayHome home;
    SocketPair pair;
    std::thread feeder = Feed(
        pair.server.Get(),
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nx", 4096, false);
    HttpResponse response;
    EXPECT_GT(HttpResponseWait(pair.client.Get(), nullptr, &response, false, 5), 0u);
    feeder.join();
    EXPECT_EQ(response.contentType, "text/plain");
}

TEST(ResponseWaitContentTest, SilenceEndsInTheTimeOut) {
    GatewayHome home;
    SocketPair pair;
    HttpResponse response;
    // Nothing is written and the write end stays open, so only the time-out of 1 ends the wait,
    // returning 0.
    EXPECT_EQ(HttpResponseWait(pair.client.Get(), nullptr, &response, false, 1), 0u);
}

TEST(WaitReadableTest, ReadableClosedTimedOutAndInvalid) {
    SocketPair pair;
    // WaitReadable returns 0 when the time-out passes, 1 when readable, and -1 for an invalid
    // descriptor.
    EXPECT_EQ(WaitReadable(pair.client.Get(), nullptr, 1), 0);
    ASSERT_EQ(send(pair.server.Get(), "x", 1, 0), 1);
    EXPECT_EQ(WaitReadable(pair.client.Get(), nullptr, 1), 1);
    pair.server.Reset();
    char byte;
    ASSERT_EQ(recv(pair.client.Get(), &byte, 1, 0), 1);
    EXPECT_EQ(WaitReadable(pair.client.Get(), nullptr, 1), 1);  // the close is readable
    EXPECT_EQ(WaitReadable(-1, nullptr, 1), -1);
}

TEST(ResponseWaitTlsTest, ReadsAResponseThroughATlsSession) {
    GatewayHome home;
    testing::WriteFile(home / "ca.pem", testing::Pki().caCertificate);
    home.SetIni("[SMSGW]\r\nTLSCAFile=ca.pem\r\n");
    ASSERT_NE(sslInitLib(), 0);
    // The client's receive and pending-data checks go through the TLS library. They are reset with
    // SetClientTlsCalls({}) at the end so later tests use plain calls.
    SetClientTlsCalls({sslRecv, sslDataPending});

    // Many small chunks, so records stay decrypted and pending between reads.
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        chunked += "5\r\nchunk\r\n";
        expected += "chunk";
    }
    chunked += "0\r\n\r\n";
    testing::HttpTestServer server(
        [&](const testing::HttpExchange&) {
            testing::HttpReply reply;
            reply.bytes = chunked;
            // The server neither closes nor sends more, so only the chunked framing can complete
            // the response. The server's destructor releases its thread.
            reply.then = testing::HttpReply::Then::kHang;
            return reply;
        },
        testing::HttpTestServer::Tls{testing::Pki().serverCertificate, testing::Pki().serverKey});

    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    ASSERT_EQ(connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char diagnostic[512] = "";
    SslSession* session = sslInitSession(fd.Get(), "localhost", 0, diagnostic, sizeof diagnostic);
    ASSERT_NE(session, nullptr) << diagnostic;
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_EQ(sslSend(session, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));

    HttpResponse response;
    // Both the socket and the session are passed. Data the session has already decrypted does not
    // show as readable on the socket, which is the case the 200 small chunks set up.
    EXPECT_GT(HttpResponseWait(fd.Get(), session, &response, false, 10), 0u);
    EXPECT_EQ(response.Body(), expected);
    // The session is freed before the library is shut down. At scope end fd is destroyed before
    // server, in reverse order of declaration, so the client socket closes before the hanging
    // server thread is woken.
    sslFreeSession(session);
    SetClientTlsCalls({});
    sslTermLib();
}

}  // namespace
}  // namespace msgrelay::http_client
