// The windowed SMPP loop of a route thread, driven through real queue passes against a scripted
// SMSC in place of pdulink: the SMSC completes the route's records only inside its calls, as the
// library does, answers out of order, throttles, or loses the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/directories.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "platform/files.h"
#include "routing/dispatch_smpp_loop.h"
#include "routing/dispatch_test_support.h"
#include "routing/dispatch_window.h"
#include "routing/smpp_api.h"
#include "store/activity_log.h"

namespace msgrelay::routing {
namespace {

using dispatch_test::Count;
using dispatch_test::OutLog;
using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kRoute = "SMPP - 127.0.0.1:2775";

// The scripted SMSC. Its calls come from the route thread; errorText also from helpers.
struct FakeSmsc {
    std::vector<SmppPendingSubmit*> open;  // submitted and not yet completed
    size_t maxOpen = 0;
    size_t hold = 1;  // answers once this many are open, or when the route sent nothing new
    bool submittedSinceYield = false;
    std::map<std::string, std::vector<int>> script;  // per message: status of each attempt
    std::map<std::string, int> attempts;             // submissions per message, the link up or not
    std::map<std::string, int> answered;
    int dropAfter = -1;  // the link dies after this many submissions
    int submissions = 0;
    bool linkUp = true;
    unsigned idleYields = 0;
    std::chrono::steady_clock::time_point lastSubmission = std::chrono::steady_clock::now();
    RouteThreadContext* context = nullptr;
    int restartAfter = -1;                     // a restart is requested after this many submissions
    std::function<void(int)> afterSubmission;  // called with the count of submissions
    SubmitWindow* window = nullptr;

    void Complete(SmppPendingSubmit* r, int status) {
        r->status = status;
        std::snprintf(r->smscMessageId, sizeof r->smscMessageId, "%s",
                      status == 0 ? ("id-" + std::string(r->gatewayMessageId)).c_str() : "");
        __atomic_store_n(&r->complete, 1, __ATOMIC_RELEASE);
    }
    int StatusFor(const std::string& id) {
        const int attempt = answered[id]++;
        const auto it = script.find(id);
        if (it == script.end() || it->second.empty()) {
            return 0;
        }
        return it->second[std::min<size_t>(attempt, it->second.size() - 1)];
    }
    void Answer() {
        // Abandoned records expire with "no response", as the library's window does.
        for (auto it = open.begin(); it != open.end();) {
            if (__atomic_load_n(&(*it)->abandon, __ATOMIC_ACQUIRE) != 0) {
                Complete(*it, PDULINK_NO_RESPONSE);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        if (!linkUp) {
            return;
        }
        const bool restarting = context && context->restart;
        if (open.size() >= hold || !submittedSinceYield || restarting) {
            // Newest first: responses need not come in send order.
            while (!open.empty()) {
                SmppPendingSubmit* r = open.back();
                open.pop_back();
                Complete(r, StatusFor(r->gatewayMessageId));
            }
        }
    }
};

FakeSmsc* fake = nullptr;

int FakeSubmitAsync(int, SslSession*, const char*, int, const char*, const char*, int, int,
                    const char*, const char*, unsigned, int, const char*, const char*, const char*,
                    SmppPendingSubmit* record) {
    ++fake->attempts[record->gatewayMessageId];
    if (!fake->linkUp) {
        return PDULINK_LINK_LOST;
    }
    EXPECT_EQ(record->section[0], '\0');  // the session's section: none in these tests
    fake->open.push_back(record);
    fake->maxOpen = std::max(fake->maxOpen, fake->open.size());
    fake->submittedSinceYield = true;
    fake->lastSubmission = std::chrono::steady_clock::now();
    ++fake->submissions;
    if (fake->submissions == fake->dropAfter) {
        fake->linkUp = false;
    }
    if (fake->submissions == fake->restartAfter) {
        fake->context->restart = true;
    }
    if (fake->afterSubmission) {
        fake->afterSubmission(fake->submissions);
    }
    return 0;
}

int FakeYield(int, SslSession*, const char*, int, int, int* linkError) {
    fake->Answer();
    fake->idleYields = fake->submittedSinceYield ? 0 : fake->idleYields + 1;
    fake->submittedSinceYield = false;
    // The session ends once the route has nothing left to do (or the test runs away). Idle
    // yields come fast; a file set aside or completed by a helper thread comes back only with
    // the next queue pass, so the route must also have been quiet for a while.
    const auto quiet = std::chrono::steady_clock::now() - fake->lastSubmission;
    if (fake->idleYields > 20 && fake->window->Settled() && quiet > std::chrono::milliseconds(500)) {
        fake->linkUp = false;
    }
    if (quiet > std::chrono::seconds(30)) {
        ADD_FAILURE() << "the route never settled";
        fake->linkUp = false;
    }
    *linkError = fake->linkUp ? 0 : 1;
    return 0;
}

int FakeCheckLink(int, SslSession*, const char*) {
    return fake->linkUp ? 1 : 0;
}
int FakeEnquireLink(int, SslSession*, const char*, int) {
    return fake->linkUp ? 0 : PDULINK_LINK_LOST;
}
const char* FakeErrorText(int code) {
    switch (code) {
        case 0x58:
            return "Throttling error";
        case 0x0B:
            return "Invalid destination address";
        case PDULINK_NO_RESPONSE:
            return "No response from SMSC";
        case PDULINK_LINK_LOST:
            return "Link lost";
        default:
            return "SMSC error";
    }
}
int FakeSubmit(int, SslSession*, const char*, int, const char*, const char*, int, int, const char*,
               const char*, unsigned, int, char*, const char*, const char*) {
    ADD_FAILURE() << "a windowed route submitted synchronously";
    return PDULINK_LINK_LOST;
}

class DispatchWindowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        CloseActivityLogs();
        SmppApi api;
        api.submitAsync = &FakeSubmitAsync;
        api.submit = &FakeSubmit;
        api.yield = &FakeYield;
        api.checkLinkStatus = &FakeCheckLink;
        api.enquireLink = &FakeEnquireLink;
        api.errorText = &FakeErrorText;
        SetSmppApi(api);
        fake = &smsc_;
    }
    void TearDown() override {
        EXPECT_TRUE(testing::WaitFor([] { return ActiveThreadCount() == 0; }));
        JoinFinishedWorkers();
        fake = nullptr;
        SetSmppApi(SmppApi{});
        CloseActivityLogs();
    }

    void SetIni(const std::string& extra) {
        home_.SetIni(std::string("[SMSGW]\r\nModem1=") + kRoute +
                     "\r\nKeepAlive=0\r\nSMPPThrottleErrorDelay=0\r\nRetryDelayAfterAttempts=1"
                     "\r\nRetryDelay=600\r\nDebug=Yes\r\n" +
                     extra);
    }
    void Queue(const std::string& name, const std::string& extra = "") {
        WriteFile(QueueDirectory() + name + ".req",
                  "[SMS]\r\nPhoneNumber=+447700900" + name.substr(1) +
                      "\r\nData=hello\r\nSubmittedBy=web\r\nSMSCRoute=" + kRoute + "\r\n" + extra);
    }
    std::string QueueFile(const std::string& name) {
        return ReadFile(QueueDirectory() + name + ".req").value_or("");
    }

    // One bound session of the route, with its window of `size`, until the SMSC lets it end.
    void RunSession(unsigned size, bool throttleForQueueFull = false) {
        RouteThreadContext context;
        context.routeNumber = 1;
        context.route = RouteIdentity{kRoute, "", kRoute, "", ""};
        context.ReloadLimits();
        SubmitWindow window(context.route, size, throttleForQueueFull);
        window.SetPolicy(context.policy);
        if (GetParam()) {
            ASSERT_TRUE(window.StartHelpers(2));
        }
        smsc_.context = &context;
        smsc_.window = &window;
        smsc_.idleYields = 0;
        smsc_.lastSubmission = std::chrono::steady_clock::now();
        SmppSession session;
        SmppLoopState state;
        state.context = &context;
        state.session = &session;
        state.window = &window;
        state.settingsChanged = [] { return false; };
        state.keepAliveSeconds = 0;
        RunSmppPasses(state);
        // Whatever ended the session, the library holds none of its records any more.
        EXPECT_TRUE(smsc_.open.empty());
        EXPECT_TRUE(window.Settled());
        window.StopHelpers();
        smsc_.window = nullptr;
        smsc_.context = nullptr;
    }

    static std::string Name(int i) {
        char name[8];
        std::snprintf(name, sizeof name, "M%03d", i);
        return name;
    }

    testing::GatewayHome home_{"[SMSGW]\r\n"};
    FakeSmsc smsc_;
};

TEST_P(DispatchWindowTest, FillsTheWindowButNeverPassesItAndMatchesOutOfOrderResults) {
    SetIni("");
    for (int i = 1; i <= 25; ++i) {
        Queue(Name(i));
    }
    smsc_.hold = 10;
    RunSession(10);
    EXPECT_EQ(smsc_.maxOpen, 10u);
    const std::string log = OutLog(home_.Path());
    for (int i = 1; i <= 25; ++i) {
        const std::string name = Name(i);
        EXPECT_FALSE(Exists(QueueDirectory() + name + ".req")) << name;
        EXPECT_EQ(smsc_.attempts[name], 1) << name;
        // Each result reached its own file: the SMSC's id names the message it answered.
        const size_t line = log.find(name + ",web,");
        ASSERT_NE(line, std::string::npos) << name;
        const std::string text = log.substr(line, log.find('\n', line) - line);
        EXPECT_NE(text.find(std::string("OK -- ") + kRoute), std::string::npos) << text;
        EXPECT_NE(text.find("SMSCMsgId=id-" + name), std::string::npos) << text;
    }
    EXPECT_NE(log.find("ms wait time for SMPP window size 10"), std::string::npos) << log;
}

TEST_P(DispatchWindowTest, ThrottledFilesAreResubmittedAtMostFiveTimes) {
    SetIni("SMPPRejectErrorCodes=All\r\n");
    Queue("T001");  // throttled on every attempt
    Queue("T002");  // throttled twice, then taken
    Queue("T003");  // an invalid number: final at once
    Queue("T004");  // an ordinary error: retried later
    smsc_.script["T001"] = {0x58};
    smsc_.script["T002"] = {0x58, 0x58, 0};
    smsc_.script["T003"] = {0x0B};
    smsc_.script["T004"] = {0x45};
    RunSession(4);

    EXPECT_EQ(smsc_.attempts["T001"], 1 + 5);
    const std::string t1 = QueueFile("T001");
    EXPECT_EQ(Count(t1, "[ErrorDetail]"), 1u) << t1;
    EXPECT_NE(t1.find("RetryCount=1\r\n"), std::string::npos) << t1;

    EXPECT_EQ(smsc_.attempts["T002"], 3);
    EXPECT_FALSE(Exists(QueueDirectory() + "T002.req"));

    EXPECT_EQ(smsc_.attempts["T003"], 1);
    EXPECT_FALSE(Exists(QueueDirectory() + "T003.req"));
    EXPECT_TRUE(Exists(QueueDirectory() + "T003.ERR"));

    // "All" makes the ordinary error final too, while throttling kept being retried.
    EXPECT_EQ(smsc_.attempts["T004"], 1);
    EXPECT_TRUE(Exists(QueueDirectory() + "T004.ERR"));

    const std::string log = OutLog(home_.Path());
    EXPECT_EQ(Count(log, "T001,web,+447700900001,Retry Pending - Throttling error"), 6u) << log;
    EXPECT_EQ(Count(log, "T002,web,+447700900002,Retry Pending - Throttling error"), 2u) << log;
    EXPECT_EQ(Count(log, "T002,web,+447700900002,OK -- "), 1u) << log;
}

TEST_P(DispatchWindowTest, AFullSmscQueueIsThrottlingOnlyWithThrottleForQFull) {
    SetIni("");
    // With ThrottleForQFull the file is resubmitted in the same session and then taken.
    Queue("F001");
    smsc_.script["F001"] = {0x14, 0};
    RunSession(4, true);
    EXPECT_EQ(smsc_.attempts["F001"], 2);
    EXPECT_FALSE(Exists(QueueDirectory() + "F001.req"));

    // Without it the file waits for its ordinary retry.
    Queue("F002");
    smsc_.script["F002"] = {0x14, 0};
    RunSession(4, false);
    EXPECT_EQ(smsc_.attempts["F002"], 1);
    EXPECT_NE(QueueFile("F002").find("RetryCount=1\r\n"), std::string::npos) << QueueFile("F002");
}

TEST_P(DispatchWindowTest, LinkLossExpiresOutstandingRecordsAndKeepsTheirFiles) {
    SetIni("");
    for (int i = 1; i <= 12; ++i) {
        Queue(Name(i));
    }
    smsc_.hold = 1000;  // the SMSC answers nothing before it goes away
    smsc_.dropAfter = 5;
    RunSession(8);
    EXPECT_EQ(smsc_.submissions, 5);
    // The five that reached the SMSC expired unanswered, the one tried on the dead link failed
    // at once; all six wait for their retry and the rest are untouched.
    int expired = 0, lost = 0, untouched = 0;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = Name(i);
        const std::string content = QueueFile(name);
        ASSERT_FALSE(content.empty()) << name << " was lost";
        EXPECT_LE(smsc_.attempts[name], 1) << name;
        const bool tried = smsc_.attempts[name] == 1;
        EXPECT_EQ(Count(content, "[ErrorDetail]"), tried ? 1u : 0u) << content;
        expired += Count(content, "LastErrorInfo=No response from SMSC -- ") != 0;
        lost += Count(content, "LastErrorInfo=Link lost -- ") != 0;
        untouched += tried ? 0 : 1;
    }
    EXPECT_EQ(expired, 5);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(untouched, 6);
}

TEST_P(DispatchWindowTest, SessionEndWaitsForEveryOutstandingResult) {
    SetIni("");
    for (int i = 1; i <= 9; ++i) {
        Queue(Name(i));
    }
    smsc_.hold = 1000;  // nothing is answered until the route winds the session down
    smsc_.restartAfter = 6;
    RunSession(6);
    EXPECT_EQ(smsc_.submissions, 6);
    int gone = 0;
    for (int i = 1; i <= 9; ++i) {
        gone += Exists(QueueDirectory() + Name(i) + ".req") ? 0 : 1;
    }
    EXPECT_EQ(gone, 6);
    EXPECT_EQ(Count(OutLog(home_.Path()), ",OK -- "), 6u);
}

TEST_P(DispatchWindowTest, ChangedSettingsAreNoticedAfter256MessagesEvenWhenResultsComeInThrees) {
    SetIni("");
    for (int i = 1; i <= 300; ++i) {
        Queue(Name(i));
    }
    // Early in the run the route's id changes; the route notices at its next 256-message check,
    // although with a window of three its sent count goes 255, 258: never 256 itself.
    smsc_.afterSubmission = [this](int count) {
        if (count == 10) {
            home_.SetIni(std::string("[SMSGW]\r\nModem1=SMPP - 127.0.0.1:2776\r\nKeepAlive=0\r\n"));
        }
    };
    RunSession(3);
    EXPECT_GE(smsc_.submissions, 256);
    EXPECT_LT(smsc_.submissions, 300);
    EXPECT_TRUE(Exists(QueueDirectory() + Name(300) + ".req"));
}

INSTANTIATE_TEST_SUITE_P(HelperThreads, DispatchWindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithHelpers" : "OnRouteThread";
                         });

}  // namespace
}  // namespace msgrelay::routing
