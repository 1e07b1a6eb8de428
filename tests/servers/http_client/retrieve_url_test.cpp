// RetrieveURL against scripted servers on loopback: response framings, status classes,
// redirects and their credentials, the persistent slot, proxies, TLS verification, limits,
// time-outs, the gateway's own pages, and what reaches the debug log.
#include "servers/http_client/retrieve_url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "servers/http_client/http_test_server.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::http_client {
namespace {

using testing::GatewayHome;
using testing::HttpExchange;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::Pki;
using testing::Respond;

using Then = HttpReply::Then;

// "Basic " + base64 of "alice:s3cret".
constexpr const char* kAliceAuthorization = "Basic YWxpY2U6czNjcmV0";

std::string Local(uint16_t port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The path of the request line.
std::string PathOf(const HttpExchange& exchange) {
    const std::string line = exchange.RequestLine();
    const size_t start = line.find(' ') + 1;
    return line.substr(start, line.rfind(' ') - start);
}

HttpReply Raw(std::string bytes, Then then = Then::kKeepOpen) {
    HttpReply reply;
    reply.bytes = std::move(bytes);
    reply.then = then;
    return reply;
}

// A port nothing listens on.
uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class RetrieveUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFile(home_ / "ca.pem", Pki().caCertificate);
        Settings("");
    }
    // [SMSGW] with the test CA trusted (by a relative TLSCAFile, as an operator writes it),
    // plus `lines`.
    void Settings(const std::string& lines, bool trustTestCa = true) {
        home_.SetIni("[SMSGW]\r\n" + std::string(trustTestCa ? "TLSCAFile=ca.pem\r\n" : "") +
                     lines);
    }
    int Get(const std::string& url, RetrieveOptions options = {}) {
        error_ = "(unset)";
        return RetrieveURL(url, options, &response_, &error_);
    }

    GatewayHome home_;
    HttpResponse response_;
    std::string error_;
};

TEST_F(RetrieveUrlTest, SuccessHandsBackHeadersBodyAndContentType) {
    HttpTestServer server([](const HttpExchange&) {
        return Respond(200, "hello", "Content-Type: text/plain; charset=utf-8\r\n");
    });
    ASSERT_EQ(Get(Local(server.Port(), "/p?x=1")), 1) << error_;
    EXPECT_EQ(response_.status, 200);
    EXPECT_EQ(response_.Body(), "hello");
    EXPECT_EQ(response_.bodyLength, 5u);
    EXPECT_EQ(response_.headerLength, response_.text.find("\r\n\r\n") + 4);
    EXPECT_TRUE(response_.text.starts_with("HTTP/1.1 200 X\r\n"));
    EXPECT_EQ(response_.contentType, "text/plain; charset=utf-8");

    const HttpExchange request = server.Requests().at(0);
    EXPECT_EQ(request.RequestLine(), "GET /p?x=1 HTTP/1.1");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_TRUE(request.Header("User-Agent").value_or("").starts_with("msgrelay "));
    // Without a persistent slot the server is asked to close.
    EXPECT_EQ(request.Header("Connection"), "close");
    EXPECT_FALSE(request.Header("Authorization").has_value());
}

TEST_F(RetrieveUrlTest, EveryResponseFramingCompletes) {
    struct Case {
        const char* name;
        const char* bytes;
        Then then;
        int status;
        const char* body;
    };
    // kHang: the server neither closes nor sends more, so a response that the client did not
    // see as complete would end in the time-out instead.
    const Case cases[] = {
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
         "world\r\n0\r\n\r\n",
         Then::kHang, 200, "hello world"},
        {"close-delimited", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end",
         Then::kClose, 200, "until the end"},
        {"100 Continue, then the response",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Then::kHang,
         200, "ok"},
        {"204 without a body", "HTTP/1.1 204 No Content\r\n\r\n", Then::kHang, 204, ""},
        {"HTTP/1.0 length-delimited", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold",
         Then::kHang, 200, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpExchange&) { return Raw(c.bytes, c.then); });
        ASSERT_EQ(Get(Local(server.Port()), {.timeoutSeconds = 60}), 1) << error_;
        EXPECT_EQ(response_.status, c.status);
        EXPECT_EQ(response_.Body(), c.body);
        EXPECT_TRUE(response_.Headers().starts_with("HTTP/1."));
        EXPECT_EQ(response_.Headers().find("100 Continue"), std::string_view::npos);
    }
}

TEST_F(RetrieveUrlTest, StatusOutsideSuccessFailsUnlessAccepted) {
    struct Case {
        HttpReply reply;
        int status;
    };
    const Case cases[] = {
        {Respond(404, "missing"), 404},
        {Respond(500, "broken"), 500},
        {Respond(302, "no location"), 302},  // a redirect without Location is not followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpTestServer server([&](const HttpExchange&) { return c.reply; });
        EXPECT_EQ(Get(Local(server.Port())), 0);
        EXPECT_EQ(error_, "HTTP Response Error Code " + std::to_string(c.status));
        EXPECT_TRUE(response_.text.empty());

        ASSERT_EQ(Get(Local(server.Port()), {.acceptErrorStatus = true}), 1) << error_;
        EXPECT_EQ(response_.status, c.status);
        EXPECT_FALSE(response_.Body().empty());
    }
}

TEST_F(RetrieveUrlTest, RedirectWithinTheSameOriginKeepsCredentials) {
    HttpTestServer server([](const HttpExchange& request) {
        if (PathOf(request) == "/start") {
            return Respond(301, "", "Location: next?step=2\r\n");  // relative to /start
        }
        return Respond(200, "arrived");
    });
    ASSERT_EQ(Get("http://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/start"), 1)
        << error_;
    EXPECT_EQ(response_.Body(), "arrived");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(PathOf(requests[1]), "/next?step=2");
    EXPECT_EQ(requests[0].Header("Authorization"), kAliceAuthorization);
    EXPECT_EQ(requests[1].Header("Authorization"), kAliceAuthorization);
}

TEST_F(RetrieveUrlTest, RedirectToAnotherHostOrPortDropsCredentials) {
    HttpTestServer other([](const HttpExchange&) { return Respond(200, "other"); });
    const std::string port = std::to_string(other.Port());
    for (const std::string& target :
         {"http://localhost:" + port + "/x", "http://127.0.0.1:" + port + "/x"}) {
        SCOPED_TRACE(target);
        HttpTestServer first(
            [&](const HttpExchange&) { return Respond(302, "", "Location: " + target + "\r\n"); });
        const size_t before = other.Requests().size();
        ASSERT_EQ(Get("http://alice:s3cret@127.0.0.1:" + std::to_string(first.Port()) + "/"), 1)
            << error_;
        EXPECT_EQ(response_.Body(), "other");
        EXPECT_EQ(first.Requests().at(0).Header("Authorization"), kAliceAuthorization);
        const auto requests = other.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_FALSE(requests.back().Header("Authorization").has_value());
    }
}

TEST_F(RetrieveUrlTest, RedirectChainEndsAtTheDepthLimit) {
    // Path "/<redirects>/<n>": redirects to n + 1 until n reaches the chain's length.
    HttpTestServer server([](const HttpExchange& request) {
        const std::string path = PathOf(request);
        const int length = std::stoi(path.substr(1));
        const int n = std::stoi(path.substr(path.rfind('/') + 1));
        if (n < length) {
            return Respond(
                302, "",
                "Location: /" + std::to_string(length) + "/" + std::to_string(n + 1) + "\r\n");
        }
        return Respond(200, "end");
    });
    // Eight redirects are followed: nine requests in all.
    ASSERT_EQ(Get(Local(server.Port(), "/8/0")), 1) << error_;
    EXPECT_EQ(response_.Body(), "end");
    EXPECT_EQ(server.Requests().size(), 9u);

    // Of ten, the ninth redirect response ends the chain as a failure.
    EXPECT_EQ(Get(Local(server.Port(), "/10/0")), 0);
    EXPECT_EQ(error_, "HTTP Response Error Code 302");
    EXPECT_EQ(server.Requests().size(), 18u);
    EXPECT_EQ(PathOf(server.Requests().back()), "/10/8");
}

TEST_F(RetrieveUrlTest, PersistentSlotReusesOneConnection) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "same"); });
    PersistentConnection slot;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
        EXPECT_TRUE(slot.Holding());
    }
    EXPECT_EQ(server.Connections(), 1u);
    for (const HttpExchange& request : server.Requests()) {
        EXPECT_FALSE(request.Header("Connection").has_value());
    }
    slot.Close();
    EXPECT_FALSE(slot.Holding());
    ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
    EXPECT_EQ(server.Connections(), 2u);
}

TEST_F(RetrieveUrlTest, KeptConnectionTheServerClosedIsReplaced) {
    // The server closes after each response although HTTP/1.1 lets the client keep it.
    HttpTestServer server([](const HttpExchange& request) {
        HttpReply reply = Respond(200, "conn " + std::to_string(request.connection));
        reply.then = Then::kClose;
        return reply;
    });
    PersistentConnection slot;
    ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
    EXPECT_EQ(response_.Body(), "conn 1");
    ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
    EXPECT_EQ(response_.Body(), "conn 2");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(RetrieveUrlTest, KeptConnectionDroppedUnderARequestIsRetriedOnceOnANewOne) {
    // Connection 1 answers its first request, then drops the next unanswered: the server went
    // away just as the request arrived.
    HttpTestServer server([](const HttpExchange& request) {
        static std::atomic<int> onFirst{0};
        if (request.connection == 1 && ++onFirst == 2) {
            return Raw("", Then::kClose);
        }
        return Respond(200, "conn " + std::to_string(request.connection));
    });
    PersistentConnection slot;
    ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
    ASSERT_EQ(Get(Local(server.Port()), {.connection = &slot}), 1) << error_;
    EXPECT_EQ(response_.Body(), "conn 2");
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(RetrieveUrlTest, KeptConnectionThatFallsSilentIsRetriedOnceOnANewOne) {
    // The second request on connection 1 gets no answer at all; the time-out on a kept
    // connection earns one more try on a new connection.
    HttpTestServer server([](const HttpExchange& request) {
        if (request.connection == 1 && request.head.find("/second") != std::string::npos) {
            return Raw("", Then::kHang);
        }
        return Respond(200, "conn " + std::to_string(request.connection));
    });
    PersistentConnection slot;
    ASSERT_EQ(Get(Local(server.Port(), "/first"), {.connection = &slot}), 1) << error_;
    ASSERT_EQ(Get(Local(server.Port(), "/second"), {.connection = &slot, .timeoutSeconds = 1}), 1)
        << error_;
    EXPECT_EQ(response_.Body(), "conn 2");
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(RetrieveUrlTest, ServerThatNeverAnswersGetsEachRequestOnceOrOnceRetried) {
    HttpTestServer server([](const HttpExchange&) { return Raw("", Then::kClose); });
    // A new connection is never retried.
    EXPECT_EQ(Get(Local(server.Port())), 0);
    EXPECT_EQ(error_, "HTTP timeout error or invalid server response");
    EXPECT_EQ(server.Requests().size(), 1u);

    // A kept connection that fails is retried once on a new one, and no more.
    HttpTestServer keeping([](const HttpExchange& request) {
        return request.connection == 1 && request.head.find("first") != std::string::npos
                   ? Respond(200, "ok")
                   : Raw("", Then::kClose);
    });
    PersistentConnection slot;
    ASSERT_EQ(Get(Local(keeping.Port(), "/first"), {.connection = &slot}), 1) << error_;
    EXPECT_EQ(Get(Local(keeping.Port(), "/second"), {.connection = &slot}), 0);
    EXPECT_EQ(error_, "HTTP timeout error or invalid server response");
    EXPECT_EQ(keeping.Requests().size(), 3u);
}

TEST_F(RetrieveUrlTest, PlainRequestThroughAProxyCarriesTheAbsoluteUrl) {
    HttpTestServer proxy([](const HttpExchange&) { return Respond(200, "from proxy"); });
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
    ASSERT_EQ(Get("http://localhost:9/x?y=1", {.proxy = proxyText}), 1) << error_;
    EXPECT_EQ(response_.Body(), "from proxy");
    EXPECT_EQ(proxy.Requests().at(0).RequestLine(), "GET http://localhost:9/x?y=1 HTTP/1.1");
}

TEST_F(RetrieveUrlTest, TlsThroughAProxyIsTunnelledByConnect) {
    HttpTestServer origin([](const HttpExchange&) { return Respond(200, "secret page"); },
                          HttpTestServer::Tls{Pki().serverCertificate, Pki().serverKey});
    HttpTestServer proxy([&](const HttpExchange&) {
        HttpReply reply = Raw("HTTP/1.1 200 Connection established\r\n\r\n", Then::kTunnel);
        reply.tunnelTo = origin.Port();
        return reply;
    });
    const std::string port = std::to_string(origin.Port());
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
    ASSERT_EQ(Get("https://localhost:" + port + "/secure", {.proxy = proxyText}), 1) << error_;
    EXPECT_EQ(response_.Body(), "secret page");
    EXPECT_EQ(proxy.Requests().at(0).RequestLine(), "CONNECT localhost:" + port + " HTTP/1.1");
    EXPECT_EQ(origin.Requests().at(0).RequestLine(), "GET /secure HTTP/1.1");
}

TEST_F(RetrieveUrlTest, ProxyThatRefusesConnectFails) {
    HttpTestServer proxy([](const HttpExchange&) { return Respond(403, "no tunnels"); });
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(Get("https://localhost:9/", {.proxy = proxyText}), 0);
    EXPECT_EQ(error_, "Proxy Server rejected SSL/TLS connection attempt");
}

TEST_F(RetrieveUrlTest, ProxyIsNotUsedForLoopbackAddresses) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "direct"); });
    const std::string deadProxy = "127.0.0.1:" + std::to_string(ClosedPort());
    ASSERT_EQ(Get(Local(server.Port()), {.proxy = deadProxy}), 1) << error_;
    EXPECT_EQ(response_.Body(), "direct");
}

TEST_F(RetrieveUrlTest, TlsPeersAreVerifiedUnlessTurnedOff) {
    const HttpTestServer::Tls good{Pki().serverCertificate, Pki().serverKey};
    const HttpTestServer::Tls selfSigned{Pki().selfSignedCertificate, Pki().selfSignedKey};
    const auto page = [](const HttpExchange&) { return Respond(200, "tls"); };
    HttpTestServer server(page, good);
    // A certificate for "localhost" and 127.0.0.1, served on 127.0.0.2: the right chain, the
    // wrong host.
    HttpTestServer wrongHost(page, good, "127.0.0.2");
    HttpTestServer untrusted(page, selfSigned);
    const auto url = [](const char* host, const HttpTestServer& s) {
        return std::string("https://") + host + ":" + std::to_string(s.Port()) + "/";
    };

    ASSERT_EQ(Get(url("localhost", server)), 1) << error_;
    EXPECT_EQ(response_.Body(), "tls");
    ASSERT_EQ(Get(url("127.0.0.1", server)), 1) << error_;

    EXPECT_EQ(Get(url("127.0.0.2", wrongHost)), 0);
    EXPECT_TRUE(error_.starts_with("SSL/TLS Error - ")) << error_;
    EXPECT_EQ(Get(url("localhost", untrusted)), 0);
    EXPECT_TRUE(error_.starts_with("SSL/TLS Error - ")) << error_;
    EXPECT_TRUE(wrongHost.Requests().empty());
    EXPECT_TRUE(untrusted.Requests().empty());

    // Without TLSCAFile the system's trust store knows nothing of the test CA.
    Settings("", false);
    EXPECT_EQ(Get(url("localhost", server)), 0);
    EXPECT_TRUE(error_.starts_with("SSL/TLS Error - ")) << error_;

    Settings("TLSVerifyPeer=No\r\n");
    ASSERT_EQ(Get(url("127.0.0.2", wrongHost)), 1) << error_;
    ASSERT_EQ(Get(url("localhost", untrusted)), 1) << error_;
}

TEST_F(RetrieveUrlTest, ResponsesAreBounded) {
    Settings("HttpClientMaxResponseSize=65536\r\n");
    HttpTestServer endless(
        [](const HttpExchange&) { return Raw("HTTP/1.1 200 OK\r\n\r\n", Then::kEndlessBody); });
    EXPECT_EQ(Get(Local(endless.Port())), 0);
    EXPECT_EQ(error_, "HTTP response larger than 65536 bytes");
    EXPECT_TRUE(response_.text.empty());

    HttpTestServer announced([](const HttpExchange&) {
        return Raw("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n", Then::kHang);
    });
    EXPECT_EQ(Get(Local(announced.Port())), 0);
    EXPECT_EQ(error_, "HTTP response larger than 65536 bytes");

    HttpTestServer fits([](const HttpExchange&) { return Respond(200, std::string(60000, 'y')); });
    ASSERT_EQ(Get(Local(fits.Port())), 1) << error_;
    EXPECT_EQ(response_.bodyLength, 60000u);
}

TEST_F(RetrieveUrlTest, FailuresCarryTheirTexts) {
    HttpTestServer silent([](const HttpExchange&) { return Raw("", Then::kHang); });
    EXPECT_EQ(Get(Local(silent.Port()), {.timeoutSeconds = 1}), 0);
    EXPECT_EQ(error_, "HTTP timeout error or invalid server response");

    EXPECT_EQ(Get(Local(ClosedPort())), 0);
    EXPECT_EQ(error_, "HTTP Connection failed for 127.0.0.1");

    HttpTestServer garbage(
        [](const HttpExchange&) { return Raw("NOT HTTP AT ALL\r\n\r\n", Then::kClose); });
    EXPECT_EQ(Get(Local(garbage.Port())), 0);
    EXPECT_EQ(error_, "HTTP timeout error or invalid server response");

    EXPECT_EQ(Get("ftp://127.0.0.1/file"), 0);
    EXPECT_EQ(error_, "Unsupported URL scheme ftp");
    EXPECT_EQ(Get("http://127.0.0.1/a\nb"), 0);
    EXPECT_EQ(error_, "Invalid URL");
}

TEST_F(RetrieveUrlTest, ShutdownEndsAWaitEarly) {
    HttpTestServer silent([](const HttpExchange&) { return Raw("", Then::kHang); });
    std::thread stopper([&] {
        silent.WaitForRequests(1);
        RequestShutdown();
    });
    EXPECT_EQ(Get(Local(silent.Port()), {.timeoutSeconds = 300}), 0);
    stopper.join();
    ResetShutdownForTesting();
    EXPECT_EQ(error_, "HTTP timeout error or invalid server response");
}

TEST_F(RetrieveUrlTest, GatewayOwnPagesAndAlias) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "own server"); });
    const std::string port = std::to_string(server.Port());

    Settings("WebPort=" + port + "\r\nPHPEnable=Yes\r\n");
    EXPECT_EQ(Get(Local(server.Port(), "/PHP/page.php")), 0);
    EXPECT_EQ(error_, "PHP bridge not available");
    EXPECT_EQ(Get("http://localhost:" + port + "/php\\page.php"), 0);
    EXPECT_EQ(error_, "PHP bridge not available");
    EXPECT_TRUE(server.Requests().empty());

    // Other paths, and every path with PHPEnable off, go over the network.
    ASSERT_EQ(Get(Local(server.Port(), "/other")), 1) << error_;
    Settings("WebPort=" + port + "\r\n");
    ASSERT_EQ(Get(Local(server.Port(), "/PHP/page.php")), 1) << error_;
    ASSERT_EQ(Get("http://QORSMSLOCAL/x"), 1) << error_;
    EXPECT_EQ(server.Requests().back().Header("Host"), "127.0.0.1:" + port);
}

TEST_F(RetrieveUrlTest, DebugLogNeverShowsCredentials) {
    Settings("Debug=Yes\r\n");
    ReopenDebugLogForTesting();
    HttpTestServer server([](const HttpExchange& request) {
        return PathOf(request) == "/a" ? Respond(302, "", "Location: /b\r\n")
                                       : Respond(200, "done");
    });
    ASSERT_EQ(Get("http://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/a"), 1)
        << error_;
    ReopenDebugLogForTesting();
    const std::string log = testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or("");
    EXPECT_NE(log.find("Retrieving http://alice:****@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: ****"), std::string::npos) << log;
    EXPECT_NE(log.find("Re-using Authorization header on redirect request"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("YWxpY2U6czNjcmV0"), std::string::npos) << log;
    Settings("");
    ReopenDebugLogForTesting();
}

}  // namespace
}  // namespace msgrelay::http_client
