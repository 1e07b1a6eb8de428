// The bulk and delay queues end to end: curl submits to the real msgrelay, whose bulk and delay
// threads turn jobs and scheduled messages into queue files that its SMPP route delivers to
// node-smpp (tests/peers/smsc.mjs), also across a kill -9 of the gateway.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"
#include "store/stat_counters.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class StagingQueuesTest : public RouteFixture {
protected:
    // An SMSC, one route to it (or, with `smscUp` false, to a port nothing listens on), the web
    // server with WebAuth on and the account u / p; `keys` go into [SMSGW].
    void Start(const std::string& keys = "", bool smscUp = true) {
        std::string route = "SMPP - 127.0.0.1:" + std::to_string(FreeLoopbackPort());
        if (smscUp) {
            smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{});
            ASSERT_NE(smsc_->Port(), 0);
            route = SmppRouteId(*smsc_);
        }
        port_ = FreeLoopbackPort();
        WriteIni({route}, SmppRouteSection(route),
                 "IPAddress=127.0.0.1\r\nWebAuth=Yes\r\nWebPort=" + std::to_string(port_) + "\r\n" +
                     keys);
        ASSERT_EQ(
            RunMsgrelay(home_.Path(), {"user", "add", "u", "--password", "p", "--web"}).exitStatus,
            0);
        StartListening();
    }
    void StartListening() {
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << gateway_->Output();
    }
    // A form POST of `form` (already URL-encoded) with the account's login: curl's output.
    CliResult Post(const std::string& form) const {
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = {"-s",
                    "-i",
                    "--max-time",
                    "60",
                    "--data-binary",
                    "@-",
                    "http://127.0.0.1:" + std::to_string(port_) + "/"};
        run.input = form + "&User=u&Password=p";
        run.timeout = 70s;
        return RunCli(run);
    }
    // What reached the SMSC, per (recipient, segment number): how many times.
    std::map<std::pair<std::string, int>, int> Delivered() const {
        std::map<std::pair<std::string, int>, int> seen;
        for (const PduFields& submit : PdusOf(*smsc_, "submit_sm")) {
            const std::string udh = submit.count("udh") ? submit.at("udh") : "";
            const int segment =
                udh.size() >= 2 ? std::stoi(udh.substr(udh.size() - 2), nullptr, 16) : 1;
            ++seen[{submit.at("destination_addr"), segment}];
        }
        return seen;
    }
    size_t Submitted() const { return PdusOf(*smsc_, "submit_sm").size(); }
    uint32_t QuotaToday(const std::string& account) const {
        return msgrelay::testing::QuotaToday(home_.Path(), account);
    }
    // Lists still waiting in the bulk queue.
    size_t ListsWaiting() const {
        size_t lists = 0;
        for (const std::string& job :
             platform::ListDirectory(home_ / "BULKQ/", "*", platform::EntryKind::kDirectories)) {
            lists += platform::ListDirectory(home_ / ("BULKQ/" + job + "/"), "R*.BLK").size();
        }
        return lists;
    }
    // Queue files (*.REQ) anywhere in the outbound queue tree.
    size_t QueuedFiles() const {
        size_t count = 0;
        if (std::filesystem::exists(home_ / "Q/")) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "Q/")) {
                count += entry.is_regular_file() &&
                                 platform::MatchFileName("*.REQ", entry.path().filename().string())
                             ? 1
                             : 0;
            }
        }
        return count;
    }
    // PhoneNumber=r0,r1,... for recipients 447700100000 + i and a 161-character text: two
    // segments each.
    static std::string BulkForm(unsigned recipients) {
        std::string form = "Text=" + std::string(161, 'b') + "&PhoneNumber=";
        for (unsigned i = 0; i < recipients; ++i) {
            form += (i ? "%2C" : "") + std::to_string(447700100000ull + i);
        }
        return form;
    }
    static std::string Stamp(std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        strftime(text, sizeof text, "%Y%m%d%H%M", &local);
        return text;
    }

    unsigned port_ = 0;
    std::unique_ptr<NodePeer> smsc_;
};

constexpr unsigned kRecipients = 10000;

// The job is written once, the bulk threads expand it at the route's pace, every recipient gets
// both segments exactly once, and the account is charged once per message.
TEST_F(StagingQueuesTest, ABulkSubmissionReachesTheSmscOncePerRecipientAndSegment) {
    Start("MaxQDirEntries=400\r\n");
    ASSERT_TRUE(
        smsc_->WaitForLine([](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
        << Diagnostics();
    const CliResult answer = Post(BulkForm(kRecipients));
    ASSERT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    EXPECT_NE(answer.out.find(std::to_string(kRecipients) + " recipients"), std::string::npos)
        << answer.out;

    ASSERT_TRUE(WaitFor([&] { return Submitted() >= 2 * kRecipients; }, 300s))
        << Submitted() << "\n"
        << Diagnostics();
    const auto delivered = Delivered();
    EXPECT_EQ(delivered.size(), 2 * kRecipients);
    for (const auto& [key, times] : delivered) {
        EXPECT_EQ(times, 1) << key.first << " segment " << key.second;
        EXPECT_TRUE(key.second == 1 || key.second == 2) << key.second;
    }
    EXPECT_TRUE(WaitFor([&] { return QuotaToday("u") == 2 * kRecipients; })) << QuotaToday("u");
    // Nothing is left behind: the job is gone and so are its queue files.
    EXPECT_TRUE(WaitFor([&] {
        return platform::ListDirectory(home_ / "BULKQ/", "*", platform::EntryKind::kAll).empty();
    })) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return QueuedFiles() == 0; }));
    // The expansion waited for the route rather than flooding its directory.
    EXPECT_NE(DebugLog().find("Waiting on q directory"), std::string::npos);
}

// The gateway is killed while the job is half expanded; after the restart every recipient gets
// both segments, and only what was in hand at the kill may arrive twice.
TEST_F(StagingQueuesTest, AKillDuringExpansionLosesNoRecipient) {
    Start("MaxQDirEntries=400\r\n");
    ASSERT_TRUE(
        smsc_->WaitForLine([](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s));
    const CliResult answer = Post(BulkForm(kRecipients));
    ASSERT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    ASSERT_TRUE(WaitFor([&] { return Submitted() >= 300; }, 60s)) << Diagnostics();
    gateway_->Signal(SIGKILL);
    gateway_->WaitExit(10s);
    ASSERT_GT(ListsWaiting(), 0u) << "the kill came after the expansion";
    const size_t beforeRestart = Submitted();

    gateway_.reset();
    StartListening();
    ASSERT_TRUE(WaitFor([&] { return Delivered().size() >= 2 * kRecipients; }, 300s))
        << Delivered().size() << "\n"
        << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return QueuedFiles() == 0 && ListsWaiting() == 0; }));
    const auto delivered = Delivered();
    EXPECT_EQ(delivered.size(), 2 * kRecipients);
    size_t twice = 0;
    for (const auto& [key, times] : delivered) {
        EXPECT_LE(times, 2) << key.first << " segment " << key.second;
        twice += times - 1;
    }
    // The file the bulk thread had in hand and the one the route thread was sending.
    EXPECT_LE(twice, 2u) << "submits before the restart: " << beforeRestart;
}

// DelayUntil of this minute and of the last one: sent at once. A file waiting in the delay
// queue for a past minute (as a stop left it) leaves at the start; one for tomorrow stays.
TEST_F(StagingQueuesTest, ScheduledMessagesLeaveOnceTheirMinuteHasCome) {
    const std::time_t now = std::time(nullptr);
    const std::string yesterday = Stamp(now - 86400);
    const std::string tomorrow = Stamp(now + 86400);
    WriteFile(home_ / ("Q/DELAYQ/" + yesterday.substr(0, 8) + "/" + yesterday.substr(8) +
                       "/u/D0000000A.req"),
              "[SMS]\r\nSubmitUser=u\r\nData=left behind\r\nPhoneNumber=447700900301\r\n");
    const std::string waiting =
        home_ / ("Q/DELAYQ/" + tomorrow.substr(0, 8) + "/" + tomorrow.substr(8) + "/D0000000B.req");
    WriteFile(waiting, "[SMS]\r\nData=tomorrow\r\nPhoneNumber=447700900302\r\n");
    Start();
    ASSERT_TRUE(
        smsc_->WaitForLine([](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s));
    for (const auto& [phone, when] :
         {std::pair<std::string, std::time_t>{"447700900303", std::time(nullptr)},
          std::pair<std::string, std::time_t>{"447700900304", std::time(nullptr) - 60}}) {
        const CliResult answer =
            Post("PhoneNumber=" + phone + "&Text=scheduled&DelayUntil=" + Stamp(when));
        EXPECT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    }
    ASSERT_TRUE(WaitFor([&] { return Submitted() >= 3; }, 20s)) << Diagnostics();
    std::set<std::string> recipients;
    for (const PduFields& submit : PdusOf(*smsc_, "submit_sm")) {
        recipients.insert(submit.at("destination_addr"));
    }
    EXPECT_EQ(recipients, (std::set<std::string>{"447700900301", "447700900303", "447700900304"}));
    EXPECT_TRUE(Exists(waiting));
}

// A message for the current minute goes straight into the queue, and the queue size says so
// while it waits for a route that is down.
TEST_F(StagingQueuesTest, AMessageForThisMinuteCountsInTheQueueSize) {
    Start("", false);
    const CliResult answer =
        Post("PhoneNumber=447700900305&Text=now&DelayUntil=" + Stamp(std::time(nullptr)));
    ASSERT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    const ScopedEnv env("MSGRELAY_HOME", home_.Path());
    EXPECT_TRUE(WaitFor([] { return ReadCounter("SMSQSIZE").today == 1; }, 10s))
        << ReadCounter("SMSQSIZE").today;
}

// msgrelay status names each bulk job with what it has left, and the delay queue per minute.
TEST_F(StagingQueuesTest, StatusShowsBulkJobsAndDelayedMinutes) {
    WriteIni({}, "");
    const std::string job = home_ / "BULKQ/B1/";
    WriteFile(job + "M1.REQ", "[SMS]\r\nData=a\r\n");
    WriteFile(job + "M2.REQ", "[SMS]\r\nData=b\r\n");
    WriteFile(job + "R0000001.BLK", "a-@@CTR@@.req=1\r\nb-@@CTR@@.req=2\r\nc-@@CTR@@.req=3\r\n");
    WriteFile(job + "R0000002.BLK", "d-@@CTR@@.req=4\r\ne-@@CTR@@.req=5\r\n");
    WriteFile(job + "QDelay-202701021030.FLG", "");
    WriteFile(home_ / "Q/DELAYQ/20270102/1030/a.req", "[SMS]\r\n");
    WriteFile(home_ / "Q/DELAYQ/20270102/1030/u/b.req", "[SMS]\r\n");
    WriteFile(home_ / "Q/DELAYQ/20270103/0900/c.req", "[SMS]\r\n");
    const CliResult status = RunMsgrelay(home_.Path(), {"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.err;
    for (const char* line : {"bulk jobs (BULKQ/): 1, recipients left 5\n",
                             "  B1: 5 recipients left in 2 lists, 2 templates, starts "
                             "2027-01-02 10:30\n",
                             "delay queue (Q/DELAYQ/): 3 messages\n", "  due 2027-01-02 10:30: 2\n",
                             "  due 2027-01-03 09:00: 1\n"}) {
        EXPECT_NE(status.out.find(line), std::string::npos) << line << "\n" << status.out;
    }
}

}  // namespace
}  // namespace msgrelay::testing
