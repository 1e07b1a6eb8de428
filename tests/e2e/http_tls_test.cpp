// The web server over TLS: a certificate of a small test CA in SSLSERVER.CRT / SSLSERVER.KEY,
// curl with -k and with the CA, and the redirect of plain requests to the TLS port.
#include <sys/stat.h>

#include "e2e/http_fixture.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::testing {
namespace {

class HttpTlsTest : public HttpGatewayTest {
protected:
    void SetUp() override {
        WriteFile(home_ / "html/default.htm", "menu over tls");
        WriteFile(home_ / "SSLSERVER.CRT", Pki().serverCertificate);
        WriteFile(home_ / "SSLSERVER.KEY", Pki().serverKey);
        chmod((home_ / "SSLSERVER.KEY").c_str(), 0600);
        WriteFile(home_ / "ca.pem", Pki().caCertificate);
        tlsPort_ = FreeLoopbackPort();
    }
    std::string TlsUrl(const std::string& path) const {
        return "https://localhost:" + std::to_string(tlsPort_) + path;
    }
    std::vector<std::string> ToLoopback() const {
        return {"--resolve", "localhost:" + std::to_string(tlsPort_) + ":127.0.0.1"};
    }
    std::vector<std::string> With(std::vector<std::string> args) const {
        std::vector<std::string> all = ToLoopback();
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    unsigned tlsPort_ = 0;
};

TEST_F(HttpTlsTest, ServesOverTlsAndRedirectsPlainAdministration) {
    WriteIni("WebPortSSL=" + std::to_string(tlsPort_) + "\r\n");
    StartGateway("listening for HTTPS on port " + std::to_string(tlsPort_));

    EXPECT_EQ(Curl(With({"-k", TlsUrl("/")})).out, "menu over tls");
    EXPECT_EQ(Curl(With({"--cacert", home_ / "ca.pem", TlsUrl("/")})).out, "menu over tls");
    // Without the CA the certificate is not trusted.
    EXPECT_NE(Curl(With({TlsUrl("/")})).exitStatus, 0);
    // Keep-alive and pipelining hold over TLS too: two requests on one connection.
    const CliResult twice =
        Curl(With({"-k", "-w", "%{num_connects}\n", TlsUrl("/"), TlsUrl("/default.htm")}));
    EXPECT_EQ(twice.out, "menu over tls1\nmenu over tls0\n");

    // A plain request for the administration goes to the TLS port.
    const CliResult admin =
        Curl({"-i", "-H", "Host: gw.example:" + std::to_string(port_), Url("/ADMIN/status")});
    EXPECT_EQ(admin.out,
              "HTTP/1.1 302 Redirect\r\nConnection: Keep-Alive\r\nContent-length: 0\r\n"
              "Location: https://gw.example:" +
                  std::to_string(tlsPort_) + "/ADMIN\r\n\r\n");
    // Other plain requests are served as they are.
    EXPECT_EQ(Curl({Url("/")}).out, "menu over tls");
}

TEST_F(HttpTlsTest, SslRedirectSendsEveryPlainRequestToTls) {
    WriteIni("WebPortSSL=" + std::to_string(tlsPort_) + "\r\nSSLRedirect=Yes\r\n");
    StartGateway("listening for HTTPS on port " + std::to_string(tlsPort_));
    const CliResult redirected = Curl({"-i", "-L", "-k", Url("/default.htm")});
    // curl follows the redirect to https://127.0.0.1:<tls port>/ and gets the page.
    EXPECT_NE(
        redirected.out.find("Location: https://127.0.0.1:" + std::to_string(tlsPort_) + "/\r\n"),
        std::string::npos)
        << redirected.out;
    EXPECT_NE(redirected.out.find("menu over tls"), std::string::npos);
    // Without a Host header there is nowhere to send it.
    RawClient client(port_);
    client.Send("GET / HTTP/1.0\r\n\r\n");
    const std::string answer = client.ReadToClose();
    EXPECT_EQ(answer.rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("ERROR:  SSL must be used to access this server"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::testing
