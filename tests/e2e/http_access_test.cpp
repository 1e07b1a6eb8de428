// Who the web server answers and in whose name: the allow and block lists by address pattern
// (clients bound to other loopback addresses), the loopback-only start without lists or WebAuth,
// and Basic login against the accounts, with the delay after a failure.
#include "e2e/http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class HttpAccessTest : public HttpGatewayTest {
protected:
    void SetUp() override { WriteFile(home_ / "html/default.htm", "menu"); }

    // The status line a client at `from` gets for "/".
    std::string StatusFrom(const std::string& from, const std::string& extraHeaders = "") {
        RawClient client(port_, from);
        client.Send("GET / HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "Connection: close\r\n\r\n");
        const std::string answer = client.ReadToClose();
        return answer.substr(0, answer.find("\r\n"));
    }
};

TEST_F(HttpAccessTest, AllowAndBlockListsByAddressPattern) {
    WriteIni("",
             "[IPRestrictions]\r\nAllowed1=127.0.0.*\r\nAllowed2=10.1.2.3\r\n"
             "Blocked1=127.0.0.2\r\n");
    StartGateway();
    EXPECT_EQ(StatusFrom("127.0.0.1"), "HTTP/1.1 200 OK");  // always
    EXPECT_EQ(StatusFrom("127.0.0.3"), "HTTP/1.1 200 OK");
    RawClient refused(port_, "127.0.0.2");
    refused.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = refused.ReadToClose();
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("ERROR:  Connection not allowed from 127.0.0.2.\r\n"), std::string::npos);
    EXPECT_EQ(gateway_->Output().find("loopback addresses only"), std::string::npos);
}

TEST_F(HttpAccessTest, AnAllowListLeavesOtherLoopbackAddressesOut) {
    WriteIni("", "[IPRestrictions]\r\nAllowed1=127.0.0.3\r\n");
    StartGateway();
    EXPECT_EQ(StatusFrom("127.0.0.3"), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusFrom("127.0.0.2"), "HTTP/1.1 403 Forbidden");
}

TEST_F(HttpAccessTest, WithoutListsOrWebAuthStartUpSaysItAnswersLoopbackOnly) {
    WriteIni();
    StartGateway("ready");
    EXPECT_NE(gateway_->Output().find("the web server answers loopback addresses only"),
              std::string::npos)
        << gateway_->Output();
    EXPECT_EQ(StatusFrom("127.0.0.2"), "HTTP/1.1 200 OK");  // loopback
}

// A Blocked entry names who may not come in: it does not open the server to everyone else.
TEST_F(HttpAccessTest, ABlockListAloneLeavesTheServerLoopbackOnly) {
    WriteIni("", "[IPRestrictions]\r\nBlocked1=127.0.0.13\r\n", false);  // check warns of it
    StartGateway("ready");
    EXPECT_NE(gateway_->Output().find("the web server answers loopback addresses only"),
              std::string::npos)
        << gateway_->Output();
    EXPECT_EQ(StatusFrom("127.0.0.2"), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusFrom("127.0.0.13"), "HTTP/1.1 403 Forbidden");
}

TEST_F(HttpAccessTest, BasicLoginAdmitsWebAccountsAndDelaysFailures) {
    WriteIni("WebAuth=Yes\r\n");
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "add", "alice", "--password", "Pass-1", "--web"})
                  .exitStatus,
              0);
    ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "add", "bob", "--password", "Pass-1", "--smpp"})
                  .exitStatus,
              0);
    StartGateway("ready");
    EXPECT_EQ(gateway_->Output().find("loopback addresses only"), std::string::npos);

    EXPECT_EQ(CurlStatus({"-u", "alice:Pass-1", Url("/")}), "200");
    EXPECT_EQ(CurlStatus({"-u", "alice:PASS-1", Url("/")}), "200");  // no case in passwords
    EXPECT_EQ(CurlStatus({Url("/?User=alice&Password=Pass-1")}), "200");
    const CliResult none = Curl({"-i", Url("/")});
    EXPECT_EQ(none.out.rfind("HTTP/1.1 401 Authorization Required\r\n", 0), 0u) << none.out;
    EXPECT_NE(none.out.find("WWW-Authenticate: Basic realm=\"Qor SMS/MMS Gateway\"\r\n"),
              std::string::npos);

    // Failures wait 1, then 2 seconds. An admitted request ends the server-wide run, but not the
    // count of the client's address nor of another account: a guesser who logs in with an
    // account of their own between guesses keeps waiting longer.
    const auto timed = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        const std::string status = CurlStatus(args);
        return std::make_pair(status, std::chrono::steady_clock::now() - start);
    };
    const auto [firstStatus, firstTook] = timed({"-u", "alice:wrong", Url("/")});
    EXPECT_EQ(firstStatus, "401");
    EXPECT_GE(firstTook, 900ms);
    const auto [secondStatus, secondTook] = timed({"-u", "bob:Pass-1", Url("/")});  // no web login
    EXPECT_EQ(secondStatus, "401");
    EXPECT_GE(secondTook, 1900ms);
    EXPECT_EQ(CurlStatus({"-u", "alice:Pass-1", Url("/")}), "200");
    const auto [thirdStatus, thirdTook] = timed({"-u", "bob:guess", Url("/")});
    EXPECT_EQ(thirdStatus, "401");
    EXPECT_GE(thirdTook, 2900ms);

    // The gateway's own components log in as localsystem from a loopback address only (the
    // refusal of the host's other addresses is in the web login's unit tests: tests talk to
    // loopback only).
    EXPECT_EQ(CurlStatus({"-u", "localsystem:ZQXW", Url("/")}), "200");
    EXPECT_EQ(StatusFrom("127.0.0.2", "Authorization: Basic bG9jYWxzeXN0ZW06WlFYVw==\r\n"),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusFrom("127.0.0.2", "Authorization: Basic bG9jYWxzeXN0ZW06eHg=\r\n"),
              "HTTP/1.1 401 Authorization Required");  // localsystem:xx
    // No password or Authorization value reached the log.
    const std::string log = DebugLog();
    for (const char* secret :
         {"Pass-1", "PASS-1", "wrong", "ZQXW", "YWxpY2U6", "bG9jYWxzeXN0ZW06"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace msgrelay::testing
