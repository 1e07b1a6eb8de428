// The alert scanner's queue-size check over a real queue tree: it counts the root and the route
// directories, mails (and only mails) the alert at most hourly, and the "Resolved" mail obeys
// AlertEMailSendInfo.
#include "app/alert_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "alerts/event_alert.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "platform/files.h"

namespace msgrelay::app {
namespace {

// Counts platform event reports, so a test can show that the queue-size check reports by e-mail
// only.
struct CountingSink : platform::EventSink {
    bool Report(int, std::string_view) override {
        ++reports;
        return true;
    }
    int reports = 0;
};

class QueueSizeCheckTest : public ::testing::Test {
protected:
    // The sink is installed for each test and removed in TearDown, so the pointer never outlives
    // the fixture.
    void SetUp() override { SetEventSink(&sink_); }
    void TearDown() override { SetEventSink(nullptr); }
    // Writes a minimal request file under the queue and records its path for EmptyQueue.
    void Queue(const std::string& relative) {
        testing::WriteFile(QueueDirectory() + relative, "[SMS]\r\n");
        queued_.push_back(QueueDirectory() + relative);
    }
    void EmptyQueue() {
        for (const std::string& path : queued_) {
            unlink(path.c_str());
        }
        queued_.clear();
    }
    // The spool mails' texts, in name order.
    std::vector<std::string> Mails() const {
        std::vector<std::string> texts;
        const std::string dir = home_ / "MMSCOUT/";
        for (const std::string& name : platform::ListDirectory(dir, "*.RFC")) {
            const std::string mail = testing::ReadFile(dir + name).value_or("");
            // A mail's body starts after the first blank line (CRLF CRLF); the + 4 skips that
            // separator, so only the body text is compared.
            texts.push_back(mail.substr(mail.find("\r\n\r\n") + 4));
        }
        return texts;
    }
    size_t MailsWith(const std::string& text) const {
        size_t count = 0;
        for (const std::string& mail : Mails()) {
            // The bool adds 0 or 1, so the result is the number of mails that contain the text.
            count += mail.find(text) != std::string::npos;
        }
        return count;
    }

    // A queue limit of 2 with a recipient configured; members are built in declaration order, so
    // the home exists before SetUp runs.
    testing::GatewayHome home_{"[SMSGW]\nAlertEMailRecip=ops@example.com\nAlertEMailQueueSize=2\n"};
    CountingSink sink_;
    std::vector<std::string> queued_;
};

TEST_F(QueueSizeCheckTest, AboveTheLimitIsMailedHourlyAndResolvedOnce) {
    alerts::QueueSizeAlert alert;
    Queue("A.REQ");
    Queue("B.REQ");
    // Times are passed in seconds; two files equal the limit of 2, which is not above it.
    CheckQueueSize(alert, 1000);
    EXPECT_TRUE(Mails().empty());  // at the limit
    // A file inside a route subdirectory counts as well, which brings the total to 3.
    Queue("RT_-_SMPP - h-1_-_alice/C.REQ");
    CheckQueueSize(alert, 1060);
    EXPECT_EQ(MailsWith("Message Queue Size Alert:  3 messages are in the outbound SMS queue"), 1u);
    Queue("D.REQ");
    CheckQueueSize(alert, 1120);
    // Both checks fall within 3600 seconds of the mail sent at 1060, so no second alert goes out
    // even though the count rose to 4.
    CheckQueueSize(alert, 1060 + 3599);
    EXPECT_EQ(Mails().size(), 1u);
    // Exactly one hour after the first mail the alert is sent again, now with the new count.
    CheckQueueSize(alert, 1060 + 3600);
    EXPECT_EQ(MailsWith("Message Queue Size Alert:  4 messages"), 1u);
    EmptyQueue();
    CheckQueueSize(alert, 1060 + 3660);
    // The second empty check adds no mail, so the total is two alerts plus one Resolved mail.
    CheckQueueSize(alert, 1060 + 3720);
    EXPECT_EQ(MailsWith("Resolved:  Message Queue Size no longer exceeds threshold (0 messages in "
                        "outbound SMS queue)"),
              1u);
    EXPECT_EQ(Mails().size(), 3u);
    EXPECT_EQ(sink_.reports, 0);  // e-mail only: nothing in the event log
}

TEST_F(QueueSizeCheckTest, WithoutInformationMailsOnlyTheAlertIsSent) {
    home_.SetIni(
        "[SMSGW]\nAlertEMailRecip=ops@example.com\nAlertEMailQueueSize=1\n"
        "AlertEMailSendInfo=No\n");
    alerts::QueueSizeAlert alert;
    Queue("A.REQ");
    Queue("B.REQ");
    // Two files exceed the limit of 1 and the alert is mailed; with AlertEMailSendInfo=No,
    // emptying the queue sends no Resolved mail.
    CheckQueueSize(alert, 1000);
    EmptyQueue();
    CheckQueueSize(alert, 1060);
    ASSERT_EQ(Mails().size(), 1u);
    EXPECT_NE(Mails()[0].find("Message Queue Size Alert:  2 messages"), std::string::npos);
}

TEST_F(QueueSizeCheckTest, NoLimitNoMail) {
    // Without AlertEMailQueueSize, even five queued files produce no mail.
    home_.SetIni("[SMSGW]\nAlertEMailRecip=ops@example.com\n");
    alerts::QueueSizeAlert alert;
    for (int i = 0; i < 5; ++i) {
        Queue(std::to_string(i) + ".REQ");
    }
    CheckQueueSize(alert, 1000);
    EXPECT_TRUE(Mails().empty());
}

}  // namespace
}  // namespace msgrelay::app
