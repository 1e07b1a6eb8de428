// Alerts from the real gateway: the start and stop notices mailed through Debian's aiosmtpd
// (tests/peers/smtp_server.py), a stop that a silent mail server cannot hold, and the route-down
// alert and its recovery, once each, while a node-smpp SMSC is away and comes back.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class AlertsTest : public RouteFixture {
protected:
    std::unique_ptr<NodePeer> StartSmtp() {
        const std::string dir = home_ / "MAILS";
        platform::CreateDirectories(dir);
        auto server = std::make_unique<NodePeer>(
            NodePeer::Command{{"/usr/bin/python3", MSGRELAY_SMTP_SERVER, "--port",
                               std::to_string(FreeLoopbackPort()), "--dir", dir}});
        EXPECT_NE(server->Port(), 0);
        return server;
    }
    // The mails aiosmtpd accepted whose data holds `text`.
    std::vector<PduFields> MailsWith(const std::string& text) const {
        std::vector<PduFields> found;
        const std::string dir = home_ / "MAILS/";
        for (const std::string& name : platform::ListDirectory(dir, "mail-*.json")) {
            const auto fields = ParseFlatJson(ReadFile(dir + name).value_or(""));
            if (fields && fields->count("data") &&
                fields->at("data").find(text) != std::string::npos) {
                found.push_back(*fields);
            }
        }
        return found;
    }
    // The MMSC spool files holding `text`.
    size_t SpooledWith(const std::string& text) const {
        size_t count = 0;
        const std::string dir = home_ / "MMSCOUT/";
        for (const std::string& name : platform::ListDirectory(dir, "*.RFC")) {
            if (ReadFile(dir + name).value_or("").find(text) != std::string::npos) {
                ++count;
            }
        }
        return count;
    }
    void StopGateway(std::chrono::seconds bound) {
        gateway_->Signal(SIGTERM);
        const auto status = gateway_->WaitExit(bound);
        ASSERT_TRUE(status.has_value()) << "still running " << bound.count() << " s after SIGTERM\n"
                                        << Diagnostics();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
        gateway_.reset();
    }
};

TEST_F(AlertsTest, StartAndStopNoticesAreMailedToEveryRecipient) {
    auto smtp = StartSmtp();
    WriteIni({}, "",
             "DisableEventLog=Yes\r\nAlertEMailRecip=ops@example.com, noc@example.com\r\n"
             "AlertEMailSender=gw@example.com\r\nAlertEMailSMTPServer=127.0.0.1\r\n"
             "AlertEMailSMTPPort=" +
                 std::to_string(smtp->Port()) + "\r\n");
    StartGateway();
    ASSERT_TRUE(WaitFor([&] { return !MailsWith(" service started.").empty(); }, 30s))
        << Diagnostics();
    const PduFields started = MailsWith(" service started.")[0];
    EXPECT_EQ(started.at("from"), "gw@example.com");
    EXPECT_EQ(started.at("to"), "ops@example.com,noc@example.com");
    const std::string& data = started.at("data");
    EXPECT_EQ(
        data.rfind("From: gw@example.com\r\nTo: ops@example.com, noc@example.com\r\nDate: ", 0), 0u)
        << data;
    EXPECT_NE(data.find("\r\nX-Mailer: msgrelay "), std::string::npos) << data;
    EXPECT_NE(data.find("\r\nSubject:  msgrelay Alert - Information\r\n\r\nmsgrelay "),
              std::string::npos)
        << data;

    // The stop notice is raised after every worker ended and still goes out before the exit.
    StopGateway(30s);
    EXPECT_EQ(MailsWith(" service stopped.").size(), 1u) << Diagnostics();
}

// A mail server that takes the connection and never answers: the stop notice's mail is cut
// and the gateway still stops.
TEST_F(AlertsTest, ASilentMailServerCannotHoldTheStop) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    WriteIni({}, "",
             "DisableEventLog=Yes\r\nAlertEMailRecip=ops@example.com\r\n"
             "AlertEMailSMTPServer=127.0.0.1\r\nAlertEMailSMTPPort=" +
                 std::to_string(ntohs(address.sin_port)) + "\r\n");
    StartGateway();
    ASSERT_TRUE(gateway_->WaitForOutput("ready", 30s)) << Diagnostics();
    // Well past the mail thread's own bounds (15 s to drain, 15 s for a reply), far short of
    // the minute a mail may take.
    StopGateway(45s);
    close(listener);
}

TEST_F(AlertsTest, ARouteDownTooLongIsAlertedOnceAndItsRecoveryOnce) {
    const unsigned port = FreeLoopbackPort();
    const std::string route = "SMPP - 127.0.0.1:" + std::to_string(port);
    // Three seconds down is too long here; the mails go to the MMSC's spool.
    WriteIni({route}, SmppRouteSection(route, "RouteName=Main SMSC\r\n"),
             "DisableEventLog=Yes\r\nAlertEMailRecip=ops@example.com\r\n"
             "AlertRouteDownMinutes=0.05\r\n");
    StartGateway();
    const std::string name = "SMSC Interface 'Main SMSC' (" + route + ")";
    ASSERT_TRUE(WaitFor([&] { return SpooledWith(name + " has been down for ") == 1; }, 30s))
        << Diagnostics();
    // The route's last error is named.
    const std::string dir = home_ / "MMSCOUT/";
    bool namesError = false;
    for (const std::string& file : platform::ListDirectory(dir, "*.RFC")) {
        const std::string text = ReadFile(dir + file).value_or("");
        if (text.find(name + " has been down for ") != std::string::npos) {
            namesError = text.find(".  Last error: ") != std::string::npos;
        }
    }
    EXPECT_TRUE(namesError);

    // The SMSC comes back on the route's port.
    NodePeer smsc(MSGRELAY_SMSC_PEER, {"--port", std::to_string(port)});
    ASSERT_EQ(smsc.Port(), port);
    ASSERT_TRUE(WaitFor([&] { return SpooledWith(name + " is available again after ") == 1; }, 30s))
        << Diagnostics();
    StopGateway(30s);
    EXPECT_EQ(SpooledWith(name + " has been down for "), 1u);
    EXPECT_EQ(SpooledWith(name + " is available again after "), 1u);
    // The interface alerts of the same outage go by mail too.
    EXPECT_EQ(SpooledWith("Error initializing " + name + ".  Interface is not available."), 1u);
    EXPECT_EQ(SpooledWith(name + " successfully initiaized.  Error condition resolved."), 1u);
}

}  // namespace
}  // namespace msgrelay::testing
