// A route working through a backlog, with the real msgrelay and node-smpp as the SMSC: the
// segments of a long message still reach the SMSC one right after the other, and messages the
// SMSC throttles again and again do not hold back the others.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

struct WindowCase {
    const char* name;
    std::string routeKeys;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteBacklogTest : public RouteFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    void StartSmsc(const std::vector<std::string>& flags = {}) {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
    }
    // Queues `count` one-part messages to 4477009NNNNN, NNNNN from `first`, named `prefix`
    // and the number. A pass takes the files of a directory in name order.
    void QueueMessages(int first, int count, const char* prefix = "B") {
        for (int n = first; n < first + count; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%07d.req", prefix, n);
            Queue(name, "[SMS]\r\nPhoneNumber=" + Recipient(n) + "\r\nData=backlog " +
                            std::to_string(n) + "\r\n");
        }
    }
    static std::string Recipient(int n) {
        char recipient[32];
        std::snprintf(recipient, sizeof recipient, "4477009%05d", n);
        return recipient;
    }
    // Queues the segments of one long message to `recipient` as the submission side names them.
    void QueueLongMessage(const std::string& recipient, unsigned number, unsigned total) {
        for (unsigned i = 1; i <= total; ++i) {
            char name[96];
            char udh[16];
            std::snprintf(name, sizeof name, "SAR-%s-%x-%u-%u.req", recipient.c_str(), number,
                          total, i);
            std::snprintf(udh, sizeof udh, "05000342%02X%02X", total, i);
            Queue(name, "[SMS]\r\nPhoneNumber=" + recipient + "\r\nUDH=" + udh +
                            "\r\nData=7061727420" + std::to_string(30 + i) +
                            "\r\nBinary=1\r\ndcs=4\r\n");
        }
    }
    std::vector<PduFields> Submits() const { return PdusOf(*smsc_, "submit_sm"); }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// A long message ahead of a backlog: once its first segment has gone, the others follow it,
// before any of the messages listed after it.
TEST_P(RouteBacklogTest, TheSegmentsOfALongMessageLeaveOneRightAfterTheOther) {
    StartSmsc();
    WriteIni({route_}, SmppRouteSection(route_, GetParam().routeKeys));
    constexpr int kBacklog = 400;
    constexpr unsigned kSegments = 4;
    const std::string longRecipient = "447700988888";
    QueueMessages(1, kBacklog / 2, "A");
    QueueLongMessage(longRecipient, 0xa5e1, kSegments);  // "SAR-...": between A and X
    QueueMessages(kBacklog / 2 + 1, kBacklog / 2, "X");
    StartGateway();

    const size_t total = kBacklog + kSegments;
    ASSERT_TRUE(WaitFor([&] { return Submits().size() >= total; }, 90s))
        << Submits().size() << " submissions\n"
        << Diagnostics();
    const std::vector<PduFields> submits = PdusSeen(*smsc_, "submit_sm", total);
    std::vector<size_t> positions;
    std::vector<std::string> headers;
    for (size_t i = 0; i < submits.size(); ++i) {
        if (submits[i].at("destination_addr") == longRecipient) {
            positions.push_back(i);
            headers.push_back(submits[i].count("udh") ? submits[i].at("udh") : "");
        }
    }
    ASSERT_EQ(positions.size(), kSegments);
    for (unsigned i = 1; i < kSegments; ++i) {
        EXPECT_EQ(positions[i], positions[0] + i) << "segment " << i + 1 << " of " << kSegments;
    }
    for (unsigned i = 0; i < kSegments; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "05000342%02x%02x", kSegments, i + 1);
        EXPECT_EQ(headers[i], expected);
    }
}

// Messages the SMSC answers with 0x58 every time, queued ahead of ordinary ones: each throttled
// message waits its delay, and meanwhile the route sends the others. Before the first ordinary
// message has gone, no throttled one has been tried more than twice.
TEST_P(RouteBacklogTest, MessagesThrottledAgainAndAgainDoNotHoldBackTheOthers) {
    constexpr int kThrottled = 20;
    constexpr int kOrdinary = 20;
    std::vector<std::string> flags;
    for (int n = 1; n <= kThrottled; ++n) {
        flags.push_back("--status-for");
        flags.push_back(Recipient(n) + "=0x58");
    }
    StartSmsc(flags);
    WriteIni({route_},
             SmppRouteSection(route_, "SMPPThrottleErrorDelay=5\r\n" + GetParam().routeKeys));
    QueueMessages(1, kThrottled);
    StartGateway();
    // The throttled ones are first in the queue: the route has met them before the others come.
    ASSERT_TRUE(WaitFor([&] { return !Submits().empty(); }, 20s)) << Diagnostics();
    QueueMessages(kThrottled + 1, kOrdinary);

    const auto ordinarySent = [&] {
        int sent = 0;
        for (const PduFields& submit : Submits()) {
            sent += submit.at("destination_addr") >= Recipient(kThrottled + 1) ? 1 : 0;
        }
        return sent;
    };
    ASSERT_TRUE(WaitFor([&] { return ordinarySent() == kOrdinary; }, 60s))
        << ordinarySent() << " of " << kOrdinary << " ordinary messages sent\n"
        << Diagnostics();
    std::map<std::string, int> attempts;  // of each throttled message before the last ordinary
    int ordinary = 0;
    for (const PduFields& submit : Submits()) {
        const std::string& to = submit.at("destination_addr");
        if (to >= Recipient(kThrottled + 1)) {
            if (++ordinary == kOrdinary) {
                break;
            }
        } else {
            ++attempts[to];
        }
    }
    for (const auto& [to, times] : attempts) {
        EXPECT_LE(times, 2) << to;
    }
    // Each ordinary message went once and leaves the queue once its answer is handled; the
    // throttled ones are all still queued.
    EXPECT_EQ(ordinary, kOrdinary);
    EXPECT_TRUE(WaitFor([&] {
        return platform::ListDirectory(home_ / "Q/", "B*.req").size() == size_t{kThrottled};
    })) << platform::ListDirectory(home_ / "Q/", "B*.req").size()
        << " files queued";
}

INSTANTIATE_TEST_SUITE_P(Windows, RouteBacklogTest,
                         ::testing::Values(WindowCase{"Window0", ""},
                                           WindowCase{"Window10", "WindowSize=10\r\n"}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace msgrelay::testing
