// The caps on the connections a server holds: the decision, the caps the descriptor limit
// leaves, a place held exactly as long as its ticket, and the once-a-minute refusal lines.
#include "servers/shared/connection_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alerts/event_alert.h"
#include "platform/event_sink.h"
#include "servers/shared/refusal_log.h"

namespace msgrelay::servers {
namespace {

TEST(ConnectionGateTest, AdmitsWithinTheTotalAndTheAddressCaps) {
    const ConnectionCaps caps{10, 3};
    struct Case {
        size_t held;
        size_t fromAddress;
        Admission expected;
    };
    for (const Case c : {Case{0, 0, Admission::kAdmit}, Case{9, 2, Admission::kAdmit},
                         Case{10, 0, Admission::kTotalFull}, Case{10, 3, Admission::kTotalFull},
                         Case{5, 3, Admission::kAddressFull}}) {
        EXPECT_EQ(DecideAdmission(c.held, c.fromAddress, caps), c.expected)
            << c.held << " " << c.fromAddress;
    }
}

TEST(ConnectionGateTest, CapsStayWithinTheDescriptorLimit) {
    struct Case {
        ConnectionCaps configured;
        uint64_t limit;
        unsigned perConnection;
        size_t total;
        size_t perAddress;
    };
    const Case cases[] = {
        // The service unit's limit leaves the settings as they are.
        {{1000, 100}, 65536, 1, 1000, 100},
        {{1000, 20}, 65536, 3, 1000, 20},
        // The usual soft limit of 1024: (1024 - 128) / 2 servers per descriptor.
        {{1000, 100}, 1024, 1, 448, 100},
        {{1000, 20}, 1024, 3, 149, 20},
        // A low limit: one address may take at most a quarter.
        {{1000, 100}, 256, 1, 64, 16},
        // Nothing left: still one, never zero.
        {{1000, 100}, 100, 1, 1, 1},
        {{5, 100}, 65536, 1, 5, 1},
    };
    for (const Case& c : cases) {
        const ConnectionCaps caps = CapsWithinDescriptors(c.configured, c.limit, c.perConnection);
        EXPECT_EQ(caps.total, c.total) << c.limit;
        EXPECT_EQ(caps.perAddress, c.perAddress) << c.limit;
    }
}

TEST(ConnectionGateTest, APlaceIsHeldAsLongAsItsTicketAndLoginFreesTheAddress) {
    ConnectionGate gate("test", "web");
    const ConnectionCaps caps{3, 2};
    ConnectionGate::Ticket a = gate.Admit("10.0.0.1", caps);
    ConnectionGate::Ticket b = gate.Admit("10.0.0.1", caps);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_FALSE(gate.Admit("10.0.0.1", caps));  // the address holds two before login
    // b logs in: the address may open another, up to the total.
    b.LoggedIn();
    ConnectionGate::Ticket c = gate.Admit("10.0.0.1", caps);
    ASSERT_TRUE(c);
    EXPECT_EQ(gate.Held(), 3u);
    EXPECT_FALSE(gate.Admit("10.0.0.2", caps));  // the total
    {
        ConnectionGate::Ticket moved = std::move(a);  // a place moves with its ticket
        EXPECT_EQ(gate.Held(), 3u);
    }
    EXPECT_EQ(gate.Held(), 2u);
    b.Release();
    b.Release();  // once only
    EXPECT_EQ(gate.Held(), 1u);
    ConnectionGate::Ticket d = gate.Admit("10.0.0.1", caps);
    EXPECT_TRUE(d);
    EXPECT_FALSE(gate.Admit("10.0.0.1", caps));  // c and d wait for their login
}

TEST(RefusalRateTest, OneLineAMinuteCountingTheRefusalsBetween) {
    RefusalRate rate(60000);
    uint64_t count = 0;
    EXPECT_TRUE(rate.Count(1000, &count));  // the first is written at once
    EXPECT_EQ(count, 1u);
    for (uint64_t t = 2000; t < 61000; t += 1000) {
        EXPECT_FALSE(rate.Count(t, &count)) << t;
    }
    EXPECT_TRUE(rate.Count(61000, &count));
    EXPECT_EQ(count, 60u);  // this one and the 59 counted silently
    EXPECT_FALSE(rate.Count(61001, &count));
}

TEST(RefusalLogTest, TheFirstRefusalReachesTheEventLogAndTheFloodDoesNot) {
    struct Recorder : platform::EventSink {
        bool Report(int level, std::string_view text) override {
            lines.emplace_back(level, std::string(text));
            return true;
        }
        std::vector<std::pair<int, std::string>> lines;
    } recorder;
    SetEventSink(&recorder);
    RefusalLog log("test");
    for (int i = 0; i < 100; ++i) {
        log.Refuse("Connection refused from 10.0.0." + std::to_string(i));
    }
    SetEventSink(nullptr);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_EQ(recorder.lines[0].first, platform::kEventWarning);
    EXPECT_EQ(recorder.lines[0].second, "Connection refused from 10.0.0.0");
}

}  // namespace
}  // namespace msgrelay::servers
