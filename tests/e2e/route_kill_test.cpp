// What a route leaves after kill -9, with the real msgrelay killed while it sends to node-smpp:
// the counters still hold every message that left the queue, and no long message's SMSC lock
// file outlives its segments once the gateway has been started again.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "e2e/route_fixture.h"
#include "store/counter_block.h"
#include "store/counter_file.h"
#include "store/route_counters.h"
#include "store/stat_counters.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

int ThisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The whole year's total of a counter file.
uint64_t YearTotal(const std::string& path) {
    const CounterBlock block = ReadCounterFile(path);
    uint64_t total = 0;
    for (const uint32_t slot : block.slots) {
        total += slot;
    }
    return total;
}

class RouteKillTest : public RouteFixture {
protected:
    // Submissions the SMSC has printed so far.
    size_t Submissions() {
        for (const std::string& line : smsc_->LinesFrom(read_)) {
            ++read_;
            submissions_ += line.find("\"pdu\":\"submit_sm\"") != std::string::npos ? 1 : 0;
        }
        return submissions_;
    }
    void QueueAll(int messages, int longMessages, unsigned segments) {
        for (int n = 0; n < messages; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "X%07d.req", n);  // listed after the segments
            Queue(name, "[SMS]\r\nPhoneNumber=4477" + std::to_string(10000000 + n) +
                            "\r\nData=kill " + std::to_string(n) + "\r\n");
        }
        for (int m = 0; m < longMessages; ++m) {
            const std::string recipient = "4478" + std::to_string(10000000 + m);
            for (unsigned i = 1; i <= segments; ++i) {
                char name[96];
                char udh[16];
                std::snprintf(name, sizeof name, "SAR-%s-%x-%u-%u.req", recipient.c_str(),
                              0x1000 + m, segments, i);
                std::snprintf(udh, sizeof udh, "050003%02X%02X%02X", m & 0xff, segments, i);
                Queue(name, "[SMS]\r\nPhoneNumber=" + recipient + "\r\nUDH=" + udh +
                                "\r\nData=7061727420" + std::to_string(30 + i) +
                                "\r\nBinary=1\r\ndcs=4\r\n");
            }
        }
    }
    size_t QueuedFiles() const { return platform::ListDirectory(home_ / "Q/", "*.req").size(); }

    std::unique_ptr<NodePeer> smsc_;
    size_t read_ = 0;
    size_t submissions_ = 0;
};

TEST_F(RouteKillTest, CountersAndLockFilesSurviveKillNine) {
    smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{});
    ASSERT_NE(smsc_->Port(), 0);
    const std::string route = SmppRouteId(*smsc_);
    WriteIni({route}, SmppRouteSection(route, "WindowSize=20\r\n"));
    constexpr int kMessages = 1500;
    constexpr int kLongMessages = 200;
    constexpr unsigned kSegments = 3;
    constexpr size_t kFiles = kMessages + kLongMessages * kSegments;
    constexpr unsigned kKills = 4;
    QueueAll(kMessages, kLongMessages, kSegments);

    StartGateway();
    for (unsigned kill = 1; kill <= kKills; ++kill) {
        const size_t target = kill * kFiles / (kKills + 1);
        ASSERT_TRUE(WaitFor([&] { return Submissions() >= target; }, 60s))
            << "run " << kill << ": " << Submissions() << " submissions\n"
            << Diagnostics();
        gateway_->Signal(SIGKILL);
        const auto status = gateway_->WaitExit(10s);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        StartGateway();
    }
    ASSERT_TRUE(WaitFor([&] { return QueuedFiles() == 0; }, 120s))
        << QueuedFiles() << " files left\n"
        << Diagnostics();
    WaitFor([&] { return Submissions() >= kFiles; });
    gateway_->Signal(SIGTERM);
    const auto status = gateway_->WaitExit(30s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
    gateway_.reset();

    // Every file that left the queue was counted as sent before it was deleted; a kill may
    // count a message twice only when it was submitted twice (sent again after the kill).
    const int year = ThisYear();
    const uint64_t sent =
        YearTotal(CounterFilePath(home_ / "STATS/", StatCounterFileName(kSmsSentCounter, year)));
    EXPECT_GE(sent, kFiles);
    EXPECT_LE(sent, Submissions());
    const auto routeFile = RouteCounterFileName(route, kRouteSent, year);
    ASSERT_TRUE(routeFile.has_value());
    const uint64_t routeSent = YearTotal(CounterFilePath(home_.Path() + "/", *routeFile));
    EXPECT_GE(routeSent, kFiles);
    EXPECT_LE(routeSent, Submissions());

    // The lock files of the long messages: each run's start-up clears what a killed run left.
    EXPECT_EQ(platform::ListDirectory(home_ / "Q/", "*.LCK"), std::vector<std::string>{});
}

}  // namespace
}  // namespace msgrelay::testing
