// An HTTP SMSC route's path to its server: through the route's HTTPProxy (a plain request in
// absolute form, a TLS one through a CONNECT tunnel, a refused tunnel, a proxy that is down) and
// from the local address BindIP names. The proxy is a small forward proxy in the test, in front
// of the scripted SMSC; both on loopback, where the route's proxy must still be used.
#include <fstream>
#include <string>

#include "e2e/route_http_fixture.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteHttpProxyTest : public RouteHttpTest {
protected:
    std::string ProxyKey(const HttpTestServer& proxy) const {
        return "HTTPProxy=127.0.0.1:" + std::to_string(proxy.Port()) + "\r\n";
    }
    bool OutLogHas(const std::string& text) {
        return WaitFor([&] { return OutLog().find(text) != std::string::npos; }, 20s);
    }
};

TEST_F(RouteHttpProxyTest, APlainRequestGoesToTheProxyInAbsoluteForm) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    HttpTestServer proxy(ForwardProxy(smsc.Port()));
    Start(smsc, ProxyKey(proxy));
    Send();
    ASSERT_TRUE(OutLogHas("OK -- " + route_)) << OutLog() << Diagnostics();
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string authority = "127.0.0.1:" + std::to_string(smsc.Port());
    EXPECT_EQ(proxy.Requests().at(0).RequestLine(),
              "GET http://" + authority +
                  "/?PhoneNumber=%2B4477&Sender=%2B1555&Text=Hi%20there%20%26%20bye HTTP/1.1");
    // What the proxy passed on: the SMSC saw only the proxy's own request.
    ASSERT_EQ(smsc.Requests().size(), 1u);
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(), kExpectedLine);
}

// With TLS the proxy only opens a tunnel: the request, and the SMSC's certificate (checked
// against the test CA), travel inside it.
TEST_F(RouteHttpProxyTest, TlsGoesThroughAConnectTunnelAndTheCertificateIsChecked) {
    const HttpTestServer::Tls tls{Pki().serverCertificate, Pki().serverKey};
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); }, tls);
    HttpTestServer proxy(ForwardProxy(smsc.Port()));
    std::ofstream(home_ / "ca.pem") << Pki().caCertificate;
    Start(smsc, "UseSSL=Yes\r\n" + ProxyKey(proxy), "127.0.0.1", "TLSCAFile=ca.pem\r\n");
    Send();
    ASSERT_TRUE(OutLogHas("OK -- " + route_)) << OutLog() << Diagnostics();
    EXPECT_EQ(proxy.Requests().at(0).RequestLine(),
              "CONNECT 127.0.0.1:" + std::to_string(smsc.Port()) + " HTTP/1.1");
    ASSERT_EQ(smsc.Requests().size(), 1u);
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(), kExpectedLine);
    EXPECT_EQ(smsc.FailedHandshakes(), 0u);
}

TEST_F(RouteHttpProxyTest, AProxyThatRefusesTheTunnelFailsTheMessageForARetry) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    HttpTestServer proxy(ForwardProxy(smsc.Port(), /*refuseConnect=*/true));
    Start(smsc, "UseSSL=Yes\r\nTLSVerifyPeer=No\r\n" + ProxyKey(proxy));
    Send();
    EXPECT_TRUE(
        OutLogHas("Retry Pending - HTTPSMSC:  Proxy server rejected request to connect to "
                  "127.0.0.1:" +
                  std::to_string(smsc.Port()) + " -- " + route_))
        << OutLog() << Diagnostics();
    EXPECT_TRUE(proxy.Requests().at(0).RequestLine().starts_with("CONNECT "));
    EXPECT_TRUE(smsc.Requests().empty());
}

// A route with a proxy never goes around it: with the proxy down, its connection test fails
// and nothing reaches the SMSC, though the SMSC is up.
TEST_F(RouteHttpProxyTest, WithTheProxyDownTheConnectionTestFailsAndNothingGoesDirect) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    const unsigned deadPort = FreeLoopbackPort();
    Start(smsc, "HTTPProxy=127.0.0.1:" + std::to_string(deadPort) + "\r\n");
    Send();
    EXPECT_TRUE(OutLogHas("HTTP Failure -- Unable to connect to HTTP proxy server at 127.0.0.1:" +
                          std::to_string(deadPort)))
        << OutLog() << Diagnostics();
    EXPECT_TRUE(smsc.Requests().empty());
    EXPECT_EQ(smsc.Connections(), 0u);
}

// BindIP is the local address of the request's socket: the SMSC sees the request come from it.
TEST_F(RouteHttpProxyTest, BindIpIsTheAddressTheSmscSeesTheRequestFrom) {
    HttpTestServer smsc([](const HttpExchange&) { return Respond(200, "OK"); });
    Start(smsc, "BindIP=127.0.0.2\r\n");
    Send();
    ASSERT_TRUE(smsc.WaitForRequests(1, 20s)) << Diagnostics();
    EXPECT_EQ(smsc.Requests().at(0).peer, "127.0.0.2");
    EXPECT_EQ(smsc.Requests().at(0).RequestLine(), kExpectedLine);
}

}  // namespace
}  // namespace msgrelay::testing
