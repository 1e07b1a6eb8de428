// How a route's connections behave with the real msgrelay: a backup route that runs only while
// its primary is down, the transmitter and receiver counts, several route threads sharing one
// queue, and the window of outstanding submissions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/route_fixture.h"
#include "platform/unique_fd.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteLinksTest : public RouteFixture {
protected:
    std::unique_ptr<NodePeer> StartSmsc(const std::vector<std::string>& flags = {}) {
        auto smsc = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        EXPECT_NE(smsc->Port(), 0);
        return smsc;
    }
    // Waits until `count` submissions to distinct texts arrived at `smsc`.
    bool WaitForTexts(const NodePeer& smsc, size_t count, std::chrono::milliseconds timeout) {
        return WaitFor(
            [&] {
                std::vector<std::string> texts;
                for (const auto& s : PdusOf(smsc, "submit_sm")) {
                    texts.push_back(s.at("short_message"));
                }
                std::sort(texts.begin(), texts.end());
                return static_cast<size_t>(std::unique(texts.begin(), texts.end()) -
                                           texts.begin()) >= count;
            },
            timeout);
    }
    size_t QueuedFiles() const { return platform::ListDirectory(home_ / "Q/", "*.REQ").size(); }
};

TEST_F(RouteLinksTest, ABackupRouteSendsOnlyWhileItsPrimaryIsDown) {
    auto primary = StartSmsc();
    auto backup = StartSmsc();
    const std::string port = std::to_string(primary->Port());
    const std::string primaryId = SmppRouteId(*primary);
    const std::string backupId = SmppRouteId(*backup);
    WriteIni({primaryId, backupId},
             SmppRouteSection(primaryId) +
                 SmppRouteSection(backupId, "BackupForRoute=" + primaryId + "\r\n"));
    StartGateway();
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*primary).transmitters == 1; }, 20s)) << Diagnostics();

    const std::string first =
        Queue("M0000101.req", "[SMS]\r\nPhoneNumber=447700900101\r\nData=via primary\r\n");
    ASSERT_TRUE(WaitFor([&] { return !Exists(first); }, 20s)) << Diagnostics();
    ASSERT_EQ(PdusSeen(*primary, "submit_sm", 1).size(), 1u);
    // A healthy primary keeps its backup from even connecting.
    EXPECT_TRUE(PdusOf(*backup, "bind_transmitter").empty());

    // The primary's SMSC goes away: its status file fills and the backup takes over.
    primary.reset();
    const std::string statusFile = home_ / ("SMPP - 127.0.0.1-" + port + ".ERR");
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(statusFile).value_or("").empty(); }, 20s))
        << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*backup).transmitters == 1; }, 20s)) << Diagnostics();
    const std::string second =
        Queue("M0000102.req", "[SMS]\r\nPhoneNumber=447700900102\r\nData=via backup\r\n");
    ASSERT_TRUE(WaitFor([&] { return !Exists(second); }, 20s)) << Diagnostics();
    auto backupSubmits = PdusSeen(*backup, "submit_sm", 1);
    ASSERT_EQ(backupSubmits.size(), 1u);
    EXPECT_EQ(backupSubmits[0].at("short_message"), "via backup");

    // The primary comes back: its status file empties and the backup lets go of its link.
    primary = StartSmsc({"--port", port});
    ASSERT_EQ(std::to_string(primary->Port()), port);
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*primary).transmitters == 1; }, 30s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*backup).transmitters == 0; }, 20s)) << Diagnostics();
    EXPECT_TRUE(ReadFile(statusFile).value_or("").empty());
    const std::string third =
        Queue("M0000103.req", "[SMS]\r\nPhoneNumber=447700900103\r\nData=primary again\r\n");
    ASSERT_TRUE(WaitFor([&] { return !Exists(third); }, 20s)) << Diagnostics();
    const auto primarySubmits = PdusSeen(*primary, "submit_sm", 1);
    ASSERT_EQ(primarySubmits.size(), 1u);
    EXPECT_EQ(primarySubmits[0].at("short_message"), "primary again");
    EXPECT_EQ(PdusOf(*backup, "submit_sm").size(), 1u);
}

TEST_F(RouteLinksTest, TransmitterAndReceiverCountsGiveTheirBindsAndLoweringThemEndsExtras) {
    auto smsc = StartSmsc();
    const std::string route = SmppRouteId(*smsc);
    WriteIni({route}, SmppRouteSection(route, "TransmitterCount=2\r\nReceiverCount=3\r\n"));
    StartGateway();
    // Three route instances: 1 and 2 transmit and each runs a receiver thread on a link of its
    // own; 3 is receive-only and is itself the third receiver.
    const BoundSessions full{.transmitters = 2, .receivers = 3, .transceivers = 0};
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*smsc) == full; }, 30s))
        << ::testing::PrintToString(BoundAt(*smsc)) << Diagnostics();
    EXPECT_EQ(PdusOf(*smsc, "bind_transmitter").size(), 2u);
    EXPECT_EQ(PdusOf(*smsc, "bind_receiver").size(), 3u);

    // The receive-only instance sends nothing: two files both go out over the transmitters.
    Queue("M0000201.req", "[SMS]\r\nPhoneNumber=447700900201\r\nData=one\r\n");
    Queue("M0000202.req", "[SMS]\r\nPhoneNumber=447700900202\r\nData=two\r\n");
    ASSERT_TRUE(WaitFor([&] { return QueuedFiles() == 0; }, 20s)) << Diagnostics();
    EXPECT_EQ(PdusSeen(*smsc, "submit_sm", 2).size(), 2u);

    // Lowering both counts to 1 ends instances 2 and 3 and their receivers; instance 1
    // reconnects with the new settings and keeps one transmitter and one receiver.
    WriteIni({route}, SmppRouteSection(route, "TransmitterCount=1\r\nReceiverCount=1\r\n"));
    const BoundSessions one{.transmitters = 1, .receivers = 1, .transceivers = 0};
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*smsc) == one; }, 30s))
        << ::testing::PrintToString(BoundAt(*smsc)) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] {
        return DebugLog().find("Stopping transmitter") != std::string::npos;
    })) << DebugLog();
}

TEST_F(RouteLinksTest, TwoTransmittersNeverSendTheSameFile) {
    auto smsc = StartSmsc();
    const std::string route = SmppRouteId(*smsc);
    WriteIni({route}, SmppRouteSection(route, "TransmitterCount=2\r\n"));
    StartGateway();
    ASSERT_TRUE(WaitFor([&] { return BoundAt(*smsc).transmitters == 2; }, 30s)) << Diagnostics();

    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "M%07d.req", 300000 + i);
        Queue(name, "[SMS]\r\nPhoneNumber=447700900300\r\nData=file " + std::to_string(i) + "\r\n");
    }
    ASSERT_TRUE(WaitFor([&] { return QueuedFiles() == 0; }, 120s)) << Diagnostics();
    ASSERT_TRUE(WaitForTexts(*smsc, kFiles, 20s));
    // Every send logs one "OK -- " line; once all of them are written, every submission that was
    // made has reached the SMSC.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string log = OutLog();
            size_t lines = 0;
            for (size_t at = log.find("OK -- "); at != std::string::npos;
                 at = log.find("OK -- ", at + 1)) {
                ++lines;
            }
            return lines >= kFiles;
        },
        20s));
    std::map<std::string, int> seen;
    for (const auto& submit : PdusOf(*smsc, "submit_sm")) {
        ++seen[submit.at("short_message")];
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kFiles));
    for (const auto& [text, times] : seen) {
        EXPECT_EQ(times, 1) << text;
    }
}

TEST_F(RouteLinksTest, TheWindowFillsToItsSizeAndNeverBeyond) {
    // The SMSC answers only once ten submissions wait, so the route must keep ten in flight.
    auto smsc = StartSmsc({"--hold", "10"});
    const std::string route = SmppRouteId(*smsc);
    WriteIni({route}, SmppRouteSection(route, "WindowSize=10\r\n"));
    constexpr int kFiles = 30;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "M%07d.req", 400000 + i);
        Queue(name,
              "[SMS]\r\nPhoneNumber=447700900400\r\nData=window " + std::to_string(i) + "\r\n");
    }
    StartGateway();
    ASSERT_TRUE(WaitFor([&] { return QueuedFiles() == 0; }, 60s))
        << "outstanding never reached the window: " << Diagnostics();
    int most = 0;
    for (const auto& submit : PdusOf(*smsc, "submit_sm")) {
        most = std::max(most, std::stoi(submit.at("outstanding")));
    }
    EXPECT_EQ(most, 10);
    EXPECT_TRUE(WaitForTexts(*smsc, kFiles, 10s));
}

// A port on 127.0.0.1 that nothing uses right now.
int FreeLoopbackPort() {
    const platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

TEST_F(RouteLinksTest, TransmitterAndReceiverLeaveFromTheirConfiguredLocalPorts) {
    auto smsc = StartSmsc();
    const std::string route = SmppRouteId(*smsc);
    const int senderPort = FreeLoopbackPort();
    const int receiverPort = FreeLoopbackPort();
    ASSERT_NE(senderPort, 0);
    ASSERT_NE(receiverPort, 0);
    ASSERT_NE(senderPort, receiverPort);
    WriteIni({route}, SmppRouteSection(
                          route, "BindIP=127.0.0.1\r\nSenderPort=" + std::to_string(senderPort) +
                                     "\r\nReceiverPort=" + std::to_string(receiverPort) + "\r\n"));
    StartGateway();
    ASSERT_TRUE(WaitFor(
        [&] {
            return !PdusOf(*smsc, "bind_transmitter").empty() &&
                   !PdusOf(*smsc, "bind_receiver").empty();
        },
        20s))
        << Diagnostics();
    EXPECT_EQ(PdusOf(*smsc, "bind_transmitter")[0].at("peer_port"), std::to_string(senderPort));
    EXPECT_EQ(PdusOf(*smsc, "bind_receiver")[0].at("peer_port"), std::to_string(receiverPort));
}

TEST_F(RouteLinksTest, AnIdleLinkIsKeptAliveWithEnquireLinks) {
    auto smsc = StartSmsc();
    const std::string route = SmppRouteId(*smsc);
    WriteIni({route}, SmppRouteSection(route, "KeepAlive=1\r\n"));
    StartGateway();
    // Nothing is queued: only the keep-alive speaks, again and again on the same session.
    ASSERT_TRUE(WaitFor([&] { return PdusOf(*smsc, "enquire_link").size() >= 3; }, 20s))
        << Diagnostics();
    EXPECT_EQ(PdusOf(*smsc, "bind_transmitter").size(), 1u);
}

}  // namespace
}  // namespace msgrelay::testing
