// The pure decisions of the alerts: which levels are mailed, the recipients and sender, the SMTP
// transport, what a failed SMTP exchange is called, the queue-size alert's rhythm and the
// route-down alert's once-per-outage rule. No disk, no network, injected time.
#include <gtest/gtest.h>

#include "alerts/alert_mail_settings.h"
#include "alerts/alert_mail_smtp.h"
#include "alerts/queue_size_alert.h"
#include "alerts/route_down_alert.h"
#include "alerts/smtp_conversation.h"

namespace msgrelay::alerts {
namespace {

TEST(AlertMailSettings, RecipientsAreSplitAtCommasAndTrimmed) {
    EXPECT_EQ(SplitRecipients(" a@x.org,b@y.org ,  ,c@z.org"),
              (std::vector<std::string>{"a@x.org", "b@y.org", "c@z.org"}));
    EXPECT_TRUE(SplitRecipients("").empty());
    // A line end in the setting cannot add a header line.
    EXPECT_EQ(SplitRecipients("a@x.org\r\nBcc: evil@y.org"),
              (std::vector<std::string>{"a@x.org  Bcc: evil@y.org"}));
}

TEST(AlertMailSettings, EachLevelHasItsOwnSwitch) {
    AlertMailSettings s;
    s.sendInfo = false;
    EXPECT_FALSE(LevelIsMailed(s, 0));
    EXPECT_TRUE(LevelIsMailed(s, 1));
    EXPECT_TRUE(LevelIsMailed(s, 2));
    s = {};
    s.sendError = false;
    s.sendWarning = false;
    EXPECT_TRUE(LevelIsMailed(s, 0));
    EXPECT_FALSE(LevelIsMailed(s, 1));
    EXPECT_FALSE(LevelIsMailed(s, 2));
    EXPECT_TRUE(LevelIsMailed(s, 5));  // levels without a switch always go
}

TEST(AlertMailSettings, DefaultSenderUsesTheMmscDomainThenHostName) {
    EXPECT_EQ(DefaultAlertSender("example.com", "mmsc1"), "msgrelay@example.com");
    EXPECT_EQ(DefaultAlertSender("", "mmsc1"), "msgrelay@mmsc1");
    EXPECT_EQ(DefaultAlertSender("", ""), "msgrelay@msgrelay");
}

TEST(SmtpTransport, PasswordsCrossANetworkOnlyOverTls) {
    const struct {
        const char* server;
        unsigned port;
        bool useTls;
        const char* user;
        SmtpTls expected;
    } kCases[] = {
        {"mail.example.com", 25, false, "", SmtpTls::kNone},
        {"mail.example.com", 587, true, "", SmtpTls::kStartTls},
        {"mail.example.com", 465, false, "", SmtpTls::kImplicit},
        {"mail.example.com", 465, true, "u", SmtpTls::kImplicit},
        // Credentials to another machine: STARTTLS whatever UseSSL says.
        {"mail.example.com", 25, false, "u", SmtpTls::kStartTls},
        {"10.1.2.3", 25, false, "u", SmtpTls::kStartTls},
        // ... but a server on this machine may take them in clear.
        {"127.0.0.1", 25, false, "u", SmtpTls::kNone},
        {"127.8.9.10", 25, false, "u", SmtpTls::kNone},
        {"localhost", 25, false, "u", SmtpTls::kNone},
        {"LOCALHOST", 25, false, "u", SmtpTls::kNone},
        {"::1", 25, false, "u", SmtpTls::kNone},
        {"[::1]", 25, false, "u", SmtpTls::kNone},
        {"localhost.example.com", 25, false, "u", SmtpTls::kStartTls},
        {"128.0.0.1", 25, false, "u", SmtpTls::kStartTls},
    };
    for (const auto& c : kCases) {
        AlertMailSettings s;
        s.server = c.server;
        s.port = c.port;
        s.useTls = c.useTls;
        s.user = c.user;
        EXPECT_EQ(ChooseSmtpTls(s), c.expected) << c.server << ":" << c.port << " " << c.user;
    }
}

TEST(SmtpTransport, UrlBracketsIpv6) {
    AlertMailSettings s;
    s.server = "::1";
    s.port = 2525;
    EXPECT_EQ(SmtpUrl(s, SmtpTls::kNone), "smtp://[::1]:2525");
    s.server = "mail.example.com";
    s.port = 465;
    EXPECT_EQ(SmtpUrl(s, SmtpTls::kImplicit), "smtps://mail.example.com:465");
}

// The conversation as libcurl's debug callback shows it, step by step, and the debug line a
// failure at each step gets.
TEST(SmtpConversation, FailureIsNamedByTheStepItHappenedAt) {
    SmtpConversation c;
    const auto text = [&](CURLcode code) {
        return SmtpFailureText(code, c.Stage(), c.Address(), "mail.example.com", 25, "detail");
    };
    EXPECT_EQ(text(CURLE_OPERATION_TIMEDOUT),
              "Unable to connect to SMTP server mail.example.com:25");
    c.Received("220 mail.example.com ESMTP\r\n");
    c.Sent("EHLO gateway\r\n");
    c.Received("250-mail.example.com\r\n");
    c.Received("250 AUTH PLAIN LOGIN\r\n");
    EXPECT_EQ(text(CURLE_WEIRD_SERVER_REPLY),
              "Mail to SMTP server mail.example.com:25 failed (detail)");
    EXPECT_EQ(text(CURLE_PEER_FAILED_VERIFICATION),
              "SSL Connection failed for SMTP server mail.example.com:25 (detail)");
    c.Sent("AUTH PLAIN\r\n");
    c.Received("334 \r\n");
    c.Sent("AHUAcA==\r\n");  // credentials: not a step, not kept
    EXPECT_EQ(text(CURLE_RECV_ERROR),
              "SMTP Authentication failed.  User name and/or password incorrect.");
    c.Received("235 2.7.0 Authentication successful\r\n");
    c.Sent("MAIL FROM:<gw@example.com> SIZE=120\r\n");
    EXPECT_EQ(text(CURLE_SEND_ERROR), "SMTP Server rejected sender address:  gw@example.com");
    c.Received("250 OK\r\n");
    c.Sent("RCPT TO:<a@example.com>\r\n");
    c.Received("250 OK\r\n");
    c.Sent("RCPT TO:<b@example.com>\r\n");
    EXPECT_EQ(text(CURLE_SEND_ERROR), "SMTP Server rejected recipient address:  b@example.com");
    c.Received("250 OK\r\n");
    c.Sent("DATA\r\n");
    EXPECT_EQ(text(CURLE_SEND_ERROR), "SMTP Server rejected message submission");
    c.Received("354 End data with <CR><LF>.<CR><LF>\r\n");
    EXPECT_EQ(text(CURLE_WEIRD_SERVER_REPLY), "SMTP Server rejected message");
    c.Received("250 queued\r\n");
    EXPECT_EQ(c.Stage(), SmtpStage::kAccepted);
    EXPECT_EQ(text(CURLE_ABORTED_BY_CALLBACK),
              "Mail to SMTP server mail.example.com:25 cut short by the shutdown");
    EXPECT_EQ(text(CURLE_LOGIN_DENIED),
              "SMTP Authentication failed.  User name and/or password incorrect.");
}

TEST(QueueSizeAlert, AtMostHourlyWhileAboveAndResolvedOnce) {
    QueueSizeAlert alert;
    std::time_t t = 1000;
    EXPECT_FALSE(alert.Observe(500, 0, t));    // no limit: off
    EXPECT_FALSE(alert.Observe(100, 100, t));  // at the limit is not above it
    auto first = alert.Observe(101, 100, t);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->level, 2);
    EXPECT_EQ(first->text, "Message Queue Size Alert:  101 messages are in the outbound SMS queue");
    // Every minute for just under an hour: silent.
    for (t = 1060; t < 1000 + 3600; t += 60) {
        EXPECT_FALSE(alert.Observe(150, 100, t)) << t;
    }
    auto again = alert.Observe(150, 100, 1000 + 3600);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->level, 2);
    auto resolved = alert.Observe(100, 100, 1000 + 3660);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->level, 0);
    EXPECT_EQ(resolved->text,
              "Resolved:  Message Queue Size no longer exceeds threshold (100 messages in "
              "outbound SMS queue)");
    EXPECT_FALSE(alert.Observe(3, 100, 1000 + 3720));  // resolved once only
    // Above again within the hour of the last alert: not yet.
    EXPECT_FALSE(alert.Observe(120, 100, 1000 + 3780));
    EXPECT_TRUE(alert.Observe(120, 100, 1000 + 7200));
}

TEST(RouteDownAlert, LimitIsMinutesWithTheRouteOverridingTheGateway) {
    EXPECT_EQ(RouteDownLimitSeconds("", ""), 0);
    EXPECT_EQ(RouteDownLimitSeconds("", "5"), 300);
    EXPECT_EQ(RouteDownLimitSeconds("2", "5"), 120);
    EXPECT_EQ(RouteDownLimitSeconds("0", "5"), 0);  // this route: never
    EXPECT_EQ(RouteDownLimitSeconds("", "0.05"), 3);
    EXPECT_EQ(RouteDownLimitSeconds("", " 1.5 "), 90);
    EXPECT_EQ(RouteDownLimitSeconds("", "-3"), 0);
    EXPECT_EQ(RouteDownLimitSeconds("", "ten"), 0);
    EXPECT_EQ(RouteDownLimitSeconds("", "1.2.3"), 0);
}

TEST(RouteDownAlert, OneAlertPerOutageAndOneRecovery) {
    RouteDownWatch watch;
    const char* kName = "Main SMSC";
    const char* kId = "SMPP - 10.0.0.1:2775";
    EXPECT_FALSE(watch.Check(100, 60, kName, kId));  // never failed
    EXPECT_FALSE(watch.Up(100, kName, kId));         // up without an outage: nothing to say
    watch.Failed(100, "Connection refused");
    EXPECT_FALSE(watch.Check(159, 60, kName, kId));
    watch.Failed(130, "Bind refused (0x0D)");  // the outage still began at 100
    const auto down = watch.Check(160, 60, kName, kId);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->level, 1);
    EXPECT_EQ(down->text,
              "SMSC Interface 'Main SMSC' (SMPP - 10.0.0.1:2775) has been down for 60 seconds.  "
              "Last error: Bind refused (0x0D)");
    watch.Failed(400, "Connection refused");
    EXPECT_FALSE(watch.Check(1000, 60, kName, kId));  // said once for this outage
    const auto up = watch.Up(1000, kName, kId);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->level, 0);
    EXPECT_EQ(up->text,
              "SMSC Interface 'Main SMSC' (SMPP - 10.0.0.1:2775) is available again after 15 "
              "minutes down.");
    EXPECT_FALSE(watch.Up(1001, kName, kId));
    // A short outage under the limit says nothing, before or after.
    watch.Failed(2000, "Connection refused");
    EXPECT_FALSE(watch.Check(2030, 60, kId, kId));
    EXPECT_FALSE(watch.Up(2040, kId, kId));
    // Off (0): never, however long.
    watch.Failed(3000, "Connection refused");
    EXPECT_FALSE(watch.Check(90000, 0, kId, kId));
    // A route without a RouteName is named by its id alone.
    const auto unnamed = watch.Check(90000, 60, kId, kId);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->text.rfind("SMSC Interface 'SMPP - 10.0.0.1:2775' has been down for 1450 "
                                  "minutes.",
                                  0),
              0u);
}

}  // namespace
}  // namespace msgrelay::alerts
