// Alert mail end to end: through the event alert to the MMSC's spool, and through libcurl to
// Debian's aiosmtpd on loopback (tests/peers/smtp_server.py) with STARTTLS and AUTH, refused
// credentials and certificates, a server that is not there and one that never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "alerts/alert_mail.h"
#include "alerts/alert_mail_smtp.h"
#include "alerts/event_alert.h"
#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "platform/files.h"
#include "servers/http_client/curl_util.h"
#include "support/node_peer.h"
#include "support/test_support.h"
#include "tlsshim/test_pki.h"

namespace msgrelay::alerts {
namespace {

using testing::NodePeer;
using Fields = std::map<std::string, std::string>;

// The sink records each (level, text) it is given and answers with accept_. This lets a test
// simulate an event log that refuses an event.
class RecordingSink : public platform::EventSink {
public:
    explicit RecordingSink(bool accept = true) : accept_(accept) {}
    bool Report(int level, std::string_view text) override {
        events.emplace_back(level, std::string(text));
        return accept_;
    }
    std::vector<std::pair<int, std::string>> events;

private:
    bool accept_;
};

class AlertMailDeliveryTest : public ::testing::Test {
protected:
    // SetUp initialises libcurl before any SMTP test runs and routes events to sink_.
    void SetUp() override {
        http_client::EnsureCurlInitialised();
        SetEventSink(&sink_);
    }
    // The sink is unhooked first, then the debug log is reopened, so nothing from this test keeps
    // writing through it.
    void TearDown() override {
        SetEventSink(nullptr);
        ReopenDebugLogForTesting();
    }
    // SMSGW.INI's [SMSGW] with the debug log on and `keys` (LF lines).
    void Configure(const std::string& keys) {
        // The log is reopened after the INI is written so that it reads this Debug=Yes.
        // DebugLogText depends on that.
        home_.SetIni("[SMSGW]\nDebug=Yes\n" + keys);
        ReopenDebugLogForTesting();
    }
    std::string DebugLogText() const {
        // An absent log reads as empty, so a find on it simply fails.
        return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or("");
    }
    std::vector<std::string> SpoolFiles() const {
        // Spooled alert mails are the *.RFC files in MMSCOUT/.
        return platform::ListDirectory(home_ / "MMSCOUT/", "*.RFC");
    }
    std::string WritePem(const std::string& name, const std::string& pem) {
        testing::WriteFile(home_ / name, pem);
        return home_ / name;
    }
    // aiosmtpd on a free loopback port, its mails in MAILS/.
    std::unique_ptr<NodePeer> StartSmtp(std::vector<std::string> flags) {
        const std::string dir = home_ / "MAILS";
        platform::CreateDirectories(dir);
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         MSGRELAY_SMTP_SERVER,
                                         "--port",
                                         std::to_string(testing::FreeLoopbackPort()),
                                         "--dir",
                                         dir};
        argv.insert(argv.end(), flags.begin(), flags.end());
        auto server = std::make_unique<NodePeer>(NodePeer::Command{argv});
        EXPECT_NE(server->Port(), 0);
        return server;
    }
    std::vector<Fields> Mails() const {
        std::vector<Fields> mails;
        const std::string dir = home_ / "MAILS/";
        // Each mail-*.json file is read as a flat JSON object. Files that do not parse are
        // skipped, not reported.
        for (const std::string& name : platform::ListDirectory(dir, "mail-*.json")) {
            if (auto fields = testing::ParseFlatJson(testing::ReadFile(dir + name).value_or(""))) {
                mails.push_back(*fields);
            }
        }
        return mails;
    }
    std::string SmtpKeys(const NodePeer& server, const std::string& more = "") {
        // These keys give two comma-separated recipients, an explicit sender and the loopback
        // server's port. `more` is appended after them.
        return "AlertEMailRecip=ops@example.com, noc@example.com\nAlertEMailSender=gw@example.com\n"
               "AlertEMailSMTPServer=127.0.0.1\nAlertEMailSMTPPort=" +
               std::to_string(server.Port()) + "\n" + more;
    }

    testing::GatewayHome home_{"", "[MMSC]\nDomainName=example.com\n"};
    RecordingSink sink_;
};

TEST_F(AlertMailDeliveryTest, WithoutAServerEachRecipientGetsItsOwnSpoolFile) {
    // No SMTP server is set, so the mail is spooled. The two spaces after the comma must be
    // trimmed from the second address.
    Configure("AlertEMailRecip=ops@example.com,  noc@example.com\n");
    EXPECT_TRUE(ReportEventAlert(1, "Error initializing SMSC Interface 'Main'."));
    ASSERT_EQ(sink_.events.size(), 1u);
    const auto files = SpoolFiles();
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> recipients;
    for (const std::string& name : files) {
        const std::string mail = testing::ReadFile(home_ / ("MMSCOUT/" + name)).value_or("");
        const std::string to = mail.substr(4, mail.find("\r\n") - 4);
        recipients.push_back(to);
        EXPECT_EQ(mail.rfind("To: " + to + "\r\nX-MMSC-RCPT-TO: " + to + "\r\nDate: ", 0), 0u)
            << mail;
        EXPECT_NE(mail.find("\r\nFrom: msgrelay@example.com\r\nSubject:  msgrelay Alert - "
                            "ERROR\r\n\r\nError initializing SMSC Interface 'Main'.\r\n"),
                  std::string::npos)
            << mail;
    }
    // The directory listing order is not fixed, so the recipients are sorted before comparing.
    std::sort(recipients.begin(), recipients.end());
    EXPECT_EQ(recipients, (std::vector<std::string>{"noc@example.com", "ops@example.com"}));
    // No hidden entries may remain in the spool directory after the files are written.
    EXPECT_FALSE(testing::HasHiddenEntries(home_ / "MMSCOUT/"));
}

TEST_F(AlertMailDeliveryTest, EachLevelSwitchSuppressesOnlyItsLevel) {
    // SendInfo=No suppresses level 0 only. Levels 2 and 1 still each add a spool file, and the
    // suppressed call returns false.
    Configure("AlertEMailRecip=ops@example.com\nAlertEMailSendInfo=No\n");
    EXPECT_FALSE(ReportEventToEMail(0, "Resolved:  all good"));
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_TRUE(ReportEventToEMail(2, "Message Queue Size Alert:  9 messages"));
    EXPECT_EQ(SpoolFiles().size(), 1u);
    EXPECT_TRUE(ReportEventToEMail(1, "an error"));
    EXPECT_EQ(SpoolFiles().size(), 2u);
}

TEST_F(AlertMailDeliveryTest, WithoutRecipientsOnlyTheEventLogHearsOfIt) {
    // With no recipients the event still reaches the sink, and MMSCOUT is never created.
    Configure("");
    EXPECT_TRUE(ReportEventAlert(0, "msgrelay service started."));
    EXPECT_EQ(sink_.events.size(), 1u);
    EXPECT_FALSE(platform::PathExists(home_ / "MMSCOUT"));
}

// The mail does not depend on the event log: neither a disabled nor a failing one stops it.
TEST_F(AlertMailDeliveryTest, TheMailGoesOutWhateverTheEventLogDid) {
    // With the event log disabled, the sink hears nothing and the mail is still spooled.
    Configure("AlertEMailRecip=ops@example.com\nDisableEventLog=Yes\n");
    EXPECT_TRUE(ReportEventAlert(2, "disabled log"));
    EXPECT_TRUE(sink_.events.empty());
    EXPECT_EQ(SpoolFiles().size(), 1u);

    // This sink returns false. The alert still reports true and spools a second file.
    RecordingSink refusing(false);
    SetEventSink(&refusing);
    Configure("AlertEMailRecip=ops@example.com\n");
    EXPECT_TRUE(ReportEventAlert(2, "refused by the log"));
    EXPECT_EQ(refusing.events.size(), 1u);
    EXPECT_EQ(SpoolFiles().size(), 2u);
}

TEST_F(AlertMailDeliveryTest, StartTlsAndAuthDeliverToEveryRecipient) {
    const auto& pki = testing::Pki();
    // The server holds a certificate signed by the test CA, demands TLS and accepts only alerts
    // with this password. The client trusts that CA through TLSCAFile.
    auto server = StartSmtp({"--tls", WritePem("server.pem", pki.serverCertificate),
                             WritePem("server.key", pki.serverKey), "--require-tls", "--auth",
                             "alerts:s3cret-Pa55"});
    Configure(SmtpKeys(*server,
                       "AlertEMailSMTPUseSSL=Yes\nAlertEMailSMTPUser=alerts\n"
                       "AlertEMailSMTPPass=s3cret-Pa55\nTLSCAFile=" +
                           WritePem("ca.pem", pki.caCertificate) + "\n"));
    // Lines starting with "." (and one that is only ".") must arrive as written: the end of
    // the data is not where the text says ".".
    EXPECT_TRUE(ReportEventToEMail(2, "first\r\n.hidden\r\n.\r\nlast"));
    const auto mails = Mails();
    // The debug log is printed on failure to show which SMTP step went wrong.
    ASSERT_EQ(mails.size(), 1u) << DebugLogText();
    const Fields& mail = mails[0];
    EXPECT_EQ(mail.at("from"), "gw@example.com");
    // The envelope recipients are joined by a bare comma here, while the To header below uses ",
    // ".
    EXPECT_EQ(mail.at("to"), "ops@example.com,noc@example.com");
    EXPECT_EQ(mail.at("tls"), "true");
    EXPECT_EQ(mail.at("auth"), "alerts");
    const std::string& data = mail.at("data");
    EXPECT_EQ(
        data.rfind("From: gw@example.com\r\nTo: ops@example.com, noc@example.com\r\nDate: ", 0), 0u)
        << data;
    EXPECT_NE(data.find("\r\nX-Mailer: msgrelay "), std::string::npos) << data;
    EXPECT_NE(data.find("\r\nSubject:  msgrelay Alert - Warning\r\n\r\n"
                        "first\r\n.hidden\r\n.\r\nlast\r\n"),
              std::string::npos)
        << data;
    // The password must never reach the debug log.
    EXPECT_EQ(DebugLogText().find("s3cret-Pa55"), std::string::npos);
}

TEST_F(AlertMailDeliveryTest, RefusedCredentialsAreNamedInTheDebugLog) {
    auto server = StartSmtp({"--auth", "alerts:right", "--auth-in-clear"});
    Configure(SmtpKeys(*server, "AlertEMailSMTPUser=alerts\nAlertEMailSMTPPass=wrong\n"));
    EXPECT_FALSE(ReportEventToEMail(1, "not delivered"));
    EXPECT_TRUE(Mails().empty());
    const std::string log = DebugLogText();
    EXPECT_NE(log.find("SMTP Authentication failed.  User name and/or password incorrect."),
              std::string::npos)
        << log;
    // Even the refused password is kept out of the log.
    EXPECT_EQ(log.find("wrong"), std::string::npos);
}

TEST_F(AlertMailDeliveryTest, ACertificateNobodyTrustsIsRefused) {
    const auto& pki = testing::Pki();
    // The self-signed certificate does not chain to the configured CA, so verification must fail
    // before any mail is sent.
    auto server = StartSmtp({"--tls", WritePem("self.pem", pki.selfSignedCertificate),
                             WritePem("self.key", pki.selfSignedKey), "--require-tls"});
    Configure(SmtpKeys(*server, "AlertEMailSMTPUseSSL=Yes\nTLSCAFile=" +
                                    WritePem("ca.pem", pki.caCertificate) + "\n"));
    // The return value is ignored. The outcome is checked through the mails and the log.
    ReportEventToEMail(1, "not to a stranger");
    EXPECT_TRUE(Mails().empty());
    EXPECT_NE(DebugLogText().find("SSL Connection failed for SMTP server 127.0.0.1:" +
                                  std::to_string(server->Port()) + " ("),
              std::string::npos)
        << DebugLogText();
}

TEST_F(AlertMailDeliveryTest, NoServerListeningIsUnableToConnect) {
    // The port was free when asked for and nothing listens on it, so the connection is refused.
    const unsigned port = testing::FreeLoopbackPort();
    Configure(
        "AlertEMailRecip=ops@example.com\nAlertEMailSMTPServer=127.0.0.1\n"
        "AlertEMailSMTPPort=" +
        std::to_string(port) + "\n");
    ReportEventToEMail(1, "nobody there");
    EXPECT_NE(
        DebugLogText().find("Unable to connect to SMTP server 127.0.0.1:" + std::to_string(port)),
        std::string::npos)
        << DebugLogText();
}

TEST_F(AlertMailDeliveryTest, SyslogIdentityComesFromTheSettings) {
    // With no settings the identity is msgrelay on LOG_DAEMON. "Local3" maps to LOG_LOCAL3. An
    // unknown facility falls back to LOG_DAEMON and names its key=value in `problem`.
    Configure("");
    std::string problem;
    EventLogIdentity identity = ReadEventLogIdentity(&problem);
    EXPECT_EQ(identity.ident, "msgrelay");
    EXPECT_EQ(identity.facility, LOG_DAEMON);
    Configure("SyslogIdent=gw-east\nSyslogFacility=Local3\n");
    identity = ReadEventLogIdentity(&problem);
    EXPECT_EQ(identity.ident, "gw-east");
    EXPECT_EQ(identity.facility, LOG_LOCAL3);
    EXPECT_TRUE(problem.empty());
    Configure("SyslogFacility=kern\n");
    identity = ReadEventLogIdentity(&problem);
    EXPECT_EQ(identity.facility, LOG_DAEMON);
    EXPECT_NE(problem.find("SyslogFacility=kern"), std::string::npos);
}

// A server that accepts the connection and never says a word: the mail ends once it is cut,
// long before any of its own time-outs.
TEST_F(AlertMailDeliveryTest, AMailToASilentServerEndsWhenCut) {
    // The socket listens but never accepts or writes. The kernel still completes the handshake
    // into the backlog of 4, so the client connects and then waits for a greeting that never
    // comes.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // sin_port was left 0, so bind picked a free port. getsockname reads that port back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Configure("");

    AlertMailSettings settings;
    settings.recipients = {"ops@example.com"};
    settings.sender = "gw@example.com";
    settings.server = "127.0.0.1";
    settings.port = ntohs(address.sin_port);
    // `cut` is the flag the sender watches. `done` is set by the mailer thread once the call
    // returns.
    std::atomic<bool> cut{false};
    std::atomic<bool> done{false};
    // `sent` starts true, so the false check at the end proves the call itself reported failure.
    bool sent = true;
    std::thread mailer([&] {
        sent = SendAlertMailSmtp(settings, "Subject: x\r\n\r\nx\r\n", &cut);
        done = true;
    });
    // After 300 ms the mail must still be waiting on the silent server.
    EXPECT_FALSE(testing::WaitFor([&] { return done.load(); }, std::chrono::milliseconds(300)));
    cut = true;
    // Once cut, the call must return within 10 s, and the log must say it was cut short by the
    // shutdown.
    EXPECT_TRUE(testing::WaitFor([&] { return done.load(); }, std::chrono::seconds(10)));
    mailer.join();
    close(listener);
    EXPECT_FALSE(sent);
    EXPECT_NE(DebugLogText().find("cut short by the shutdown"), std::string::npos)
        << DebugLogText();
}

}  // namespace
}  // namespace msgrelay::alerts
