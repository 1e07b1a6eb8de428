// What happens to a queue file after the SMSC answered: sent, retried with one [ErrorDetail]
// section, or given up into the error queue, each with its activity line.
#include "routing/dispatch_result.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "alerts/event_alert.h"

#include "core/directories.h"
#include "core/gateway_home.h"
#include "platform/files.h"
#include "routing/dispatch_test_support.h"
#include "store/activity_log.h"
#include "store/counter_clock.h"
#include "store/queue_create.h"

namespace msgrelay::routing {
namespace {

using dispatch_test::Count;
using testing::Exists;
using testing::GatewayHome;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kRoute = "SMPP - 127.0.0.1:2775";

class DispatchResultTest : public ::testing::Test {
protected:
    // The logs keep their file open: each test starts with its own home's file.
    void SetUp() override { CloseActivityLogs(); }
    void TearDown() override { CloseActivityLogs(); }
    void SetIni(const std::string& extra) {
        home_.SetIni("[SMSGW]\r\nModem1=" + std::string(kRoute) + "\r\n" + extra);
    }
    // Writes a queue file and claims it as the route thread does.
    QueuedMessage Queue(const std::string& name, const std::string& body) {
        WriteFile(QueueDirectory() + name, body);
        return Claim(name);
    }
    QueuedMessage Claim(const std::string& name) {
        QueuedMessage queued;
        queued.name = name;
        queued.claim = ClaimQueueFile(QueueDirectory() + name);
        EXPECT_TRUE(queued.claim.Valid());
        LoadSMSMessage(queued.claim.Fd(), &queued.message);
        return queued;
    }
    std::string OutLog() const { return dispatch_test::OutLog(home_.Path()); }

    GatewayHome home_{"[SMSGW]\r\n"};
    RouteIdentity route_{kRoute, "", kRoute, "", ""};
    const std::string body_ =
        "[SMS]\r\nPhoneNumber=+447700900001\r\nData=hello\r\nSubmittedBy=web\r\n";
};

TEST_F(DispatchResultTest, SuccessLogsThenDeletes) {
    SetIni("");
    QueuedMessage queued = Queue("user1/M0001.req", body_);
    HandleSendSuccess(queued, route_, "smsc-77");
    EXPECT_FALSE(Exists(QueueDirectory() + "user1/M0001.req"));
    const std::string log = OutLog();
    EXPECT_NE(log.find("M0001,web,+447700900001,OK -- " + std::string(kRoute)), std::string::npos)
        << log;
    EXPECT_NE(log.find("SMSCMsgId=smsc-77"), std::string::npos) << log;
}

TEST_F(DispatchResultTest, RepeatedFailuresKeepExactlyOneErrorDetailSection) {
    SetIni("RetryMaxAttempts=5\r\n");
    const std::string path = QueueDirectory() + "M0002.req";
    FailurePolicy policy;
    policy.retryMaxAttempts = 5;
    WriteFile(path, body_);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QueuedMessage queued = Claim("M0002.req");
        EXPECT_EQ(queued.message.retryCount, static_cast<uint32_t>(attempt - 1));
        EXPECT_EQ(
            HandleSendFailure(queued, route_, 0x45, "Submit failed", policy, std::time(nullptr)),
            FailureOutcome::kRetry);
    }
    const std::string content = ReadFile(path).value_or("");
    EXPECT_EQ(Count(content, "[ErrorDetail]"), 1u) << content;
    EXPECT_NE(content.find("RetryCount=3\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("LastErrorInfo=Submit failed -- " + std::string(kRoute)),
              std::string::npos);
    EXPECT_EQ(content.substr(0, body_.size()), body_);  // the message itself is untouched
    EXPECT_EQ(Count(OutLog(), "Retry Pending - Submit failed -- "), 3u);
}

TEST_F(DispatchResultTest, FinalResultsGoToTheErrorQueue) {
    const struct {
        const char* rejectList;
        int result;
        uint32_t previousRetries;
        bool final;
    } cases[] = {
        {"", 0x0B, 0, true},    // invalid destination: final at once
        {"", 0x45, 0, false},   // an ordinary failure with retries left
        {"", 0x45, 20, true},   // retries used up
        {"", 0x58, 20, false},  // throttling never runs out of retries
        {"0x000B, 45", 0x45, 0, true}, {"All", 0x45, 0, true},
        {"All", 0x58, 0, false},  // "All" leaves throttling alone
        {"All", -2, 0, false},    // and lost links
    };
    int n = 0;
    for (const auto& c : cases) {
        SetIni(std::string("SMPPRejectErrorCodes=") + c.rejectList + "\r\n");
        const std::string name = "F" + std::to_string(++n) + ".req";
        std::string body = body_;
        if (c.previousRetries != 0) {
            body += "[ErrorDetail]\r\nRetryCount=" + std::to_string(c.previousRetries) + "\r\n";
        }
        QueuedMessage queued = Queue(name, body);
        FailurePolicy policy;
        policy.rejectCodes = SmppRejectCodes(kRoute);
        policy.retryMaxAttempts = 20;
        const FailureOutcome outcome =
            HandleSendFailure(queued, route_, c.result, "Failed", policy, std::time(nullptr));
        EXPECT_EQ(outcome == FailureOutcome::kGivenUp, c.final) << name;
        EXPECT_EQ(Exists(QueueDirectory() + name), !c.final) << name;
        const auto copy = ReadFile(QueueDirectory() + "F" + std::to_string(n) + ".ERR");
        EXPECT_EQ(copy.has_value(), c.final) << name;
        if (copy) {
            EXPECT_EQ(copy->find("[ErrorDetail]"), std::string::npos);
            EXPECT_NE(copy->find("PhoneNumber=+447700900001"), std::string::npos);
        }
    }
    EXPECT_NE(OutLog().find(",Failed -- " + std::string(kRoute)), std::string::npos);
}

TEST_F(DispatchResultTest, WithoutAnErrorQueueCopyTheFileStays) {
    SetIni("");
    QueuedMessage queued = Queue("M0003.req", body_);
    // The copy's place is taken by a directory, so the copy cannot be written.
    ASSERT_TRUE(CreateDirectoryTree(QueueDirectory() + "M0003.ERR/"));
    FailurePolicy policy;
    EXPECT_EQ(HandleSendFailure(queued, route_, 0x0B, "Bad number", policy, std::time(nullptr)),
              FailureOutcome::kRetry);
    const std::string content = ReadFile(QueueDirectory() + "M0003.req").value_or("");
    EXPECT_NE(content.find("RetryCount=1"), std::string::npos) << content;
}

TEST_F(DispatchResultTest, NoRouteIsLoggedAsSystemAndGivenUp) {
    SetIni("");
    QueuedMessage queued = Queue("M0004.req", body_ + "SMSCRoute=~~invalid~~\r\n");
    RejectNoRoute(queued);
    EXPECT_FALSE(Exists(QueueDirectory() + "M0004.req"));
    EXPECT_TRUE(Exists(QueueDirectory() + "M0004.ERR"));
    const std::string log = OutLog();
    EXPECT_NE(log.find("Error:  No SMSC defined to route message -- SYSTEM"), std::string::npos)
        << log;
    EXPECT_NE(log.find("SMSCRouteName=SYSTEM"), std::string::npos) << log;
}

// Keeps the events the alerts report.
class RecordingSink : public platform::EventSink {
public:
    bool Report(int level, std::string_view text) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(level, std::string(text));
        return true;
    }
    std::vector<std::pair<int, std::string>> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> events_;
};

// Giving a message up is a warning for the operator, whatever the reason: the SMSC refused it
// for good, or no route can take it.
TEST_F(DispatchResultTest, GivingUpIsReportedAsAWarning) {
    SetIni("");
    RecordingSink sink;
    SetEventSink(&sink);
    QueuedMessage refused = Queue("M0005.req", body_);
    EXPECT_EQ(
        HandleSendFailure(refused, route_, 0x0B, "Bad number", FailurePolicy{}, std::time(nullptr)),
        FailureOutcome::kGivenUp);
    QueuedMessage unroutable = Queue("M0006.req", body_ + "SMSCRoute=~~invalid~~\r\n");
    RejectNoRoute(unroutable);
    SetEventSink(nullptr);
    const std::vector<std::pair<int, std::string>> expected = {
        {platform::kEventWarning, "SMS message could not be sent to +447700900001 (" +
                                      std::string(kRoute) + "), Bad number"},
        {platform::kEventWarning,
         "SMS message could not be sent to +447700900001, Error:  No SMSC defined to route "
         "message"},
    };
    EXPECT_EQ(sink.Events(), expected);
}

// A named account finds every result of its messages in its own log, as the outbound log has
// them: sent, waiting for a retry, given up, and refused for want of a route.
TEST_F(DispatchResultTest, ResultsOfAUsersMessagesGoToTheUsersLog) {
    SetIni("UsersDir=users\r\n");
    const std::string body = body_ + "SubmitUser=alice\r\nSender=Shop\r\n";
    FailurePolicy policy;
    QueuedMessage sent = Queue("alice/M0011.req", body);
    HandleSendSuccess(sent, route_, "smsc-1");
    QueuedMessage retried = Queue("alice/M0012.req", body);
    HandleSendFailure(retried, route_, 0x45, "Submit failed", policy, std::time(nullptr));
    QueuedMessage refused = Queue("alice/M0013.req", body);
    HandleSendFailure(refused, route_, 0x0B, "Bad number", policy, std::time(nullptr));
    QueuedMessage unroutable = Queue("alice/M0014.req", body + "SMSCRoute=~~invalid~~\r\n");
    RejectNoRoute(unroutable);
    // The gateway's own account and anonymous messages have no log of their own.
    QueuedMessage internal = Queue("M0015.req", body_ + "SubmitUser=localsystem\r\n");
    HandleSendSuccess(internal, route_, "smsc-2");
    QueuedMessage anonymous = Queue("M0016.req", body_);
    HandleSendSuccess(anonymous, route_, "smsc-3");

    CloseActivityLogs();
    const SmsDateTime today = StoreLocalNow();
    char name[48];
    std::snprintf(name, sizeof name, "SMS-%04d%02d%02d.LOG", today.year, today.month, today.day);
    const std::string log = ReadFile(home_ / "users/alice/" + name).value_or("");
    const std::string route(kRoute);
    // User, result, recipient, submitter, message id, "Text", then the sender and the text.
    for (const std::string& line : {
             ",alice,OK -- " + route + ",+447700900001,web,M0011,Text,Sender=Shop;Text=hello\r\n",
             ",alice,Retry Pending - Submit failed -- " + route + ",+447700900001,web,M0012,Text,",
             ",alice,Bad number -- " + route + ",+447700900001,web,M0013,Text,",
             std::string(",alice,Error:  No SMSC defined to route message -- SYSTEM,+447700900001,"
                         "web,M0014,"),
         }) {
        EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
    }
    EXPECT_EQ(Count(log, "\r\n"), 4u) << log;
    EXPECT_TRUE(platform::ListDirectory(home_ / "users/", "*", platform::EntryKind::kAll) ==
                std::vector<std::string>{"alice"});
}

// An account that asked for a receipt hears that the SMSC took its message when the route
// reports acceptance as a receipt (DeliveryReportEnroute): an in-transit receipt with the
// gateway's id waits for the receipt threads. Without the setting, or without the request,
// there is none.
TEST_F(DispatchResultTest, AcceptanceBringsAnInTransitReceiptOnlyWhenTheRouteReportsIt) {
    struct Case {
        const char* label;
        const char* routeKeys;
        const char* requested;
        bool receipt;
    } const cases[] = {
        {"reported and requested", "DeliveryReportEnroute=Yes\r\n", "ReceiptRequested=Yes\r\n",
         true},
        {"not reported", "", "ReceiptRequested=Yes\r\n", false},
        {"not requested", "DeliveryReportEnroute=Yes\r\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetIni("UsersDir=users\r\n[" + std::string(kRoute) + "]\r\n" + c.routeKeys);
        WriteFile(home_ / "users/alice/RECV.FLG", "");
        QueuedMessage queued =
            Queue("alice/M0031.req", body_ + "SubmitUser=alice\r\nSender=Shop\r\n" + c.requested);
        HandleSendSuccess(queued, route_, "smsc-31");
        EXPECT_FALSE(Exists(QueueDirectory() + "alice/M0031.req"));
        const std::vector<std::string> receipts =
            platform::ListDirectory(InboundSmsDirectory(), "*.REC");
        if (!c.receipt) {
            EXPECT_TRUE(receipts.empty());
            continue;
        }
        ASSERT_EQ(receipts.size(), 1u);
        const std::string text = ReadFile(InboundSmsDirectory() + receipts[0]).value_or("");
        for (const std::string line :
             {"RouteToLocalUser=alice\r\n", "Sender=+447700900001\r\n", "PhoneNumber=Shop\r\n",
              "ReceiptIntransit=Yes\r\n", "ReceiptMessageId=M0031\r\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line << text;
        }
        EXPECT_NE(text.find("Data=id:M0031 sub:001 dlvrd:001 submit date:"), std::string::npos)
            << text;
        EXPECT_NE(text.find(" stat:ENROUTE err:000 text:hello"), std::string::npos) << text;
        std::remove((InboundSmsDirectory() + receipts[0]).c_str());
    }
}

}  // namespace
}  // namespace msgrelay::routing
