// SMPP routes under faults, with the real msgrelay and node-smpp as the SMSC: a full disk under
// the inbound directory, an SMSC that stops answering, and one that breaks the PDU stream.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// ---- A full disk under SMS-IN ---------------------------------------------------------------
//
// The gateway runs in a mount namespace of its own in which SMS-IN is a small tmpfs, filled up
// before the gateway starts: every inbound file it writes meets ENOSPC, as on a full disk. The
// test frees the space through /proc/<pid>/root, which shows the gateway's own mounts. The
// tmpfs goes away with the gateway's namespace, so nothing is left mounted whatever happens.

// The unshare command that gives a child private mounts here (as root: a mount namespace;
// otherwise a user namespace that maps the caller to root), or "" when neither is allowed.
std::string PrivateMountsCommand() {
    const std::vector<std::string> candidates = {
        "unshare --mount --propagation private",
        "unshare --user --map-root-user --mount --propagation private",
    };
    TempDir probe;
    for (const std::string& unshare : candidates) {
        const std::string command = unshare + " /bin/sh -c 'mount -t tmpfs -o size=16k probe " +
                                    probe.Path() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            return unshare;
        }
    }
    return {};
}

// A launcher script that re-runs itself in private mounts, puts a full tmpfs on `smsIn` and
// execs msgrelay (same process, so the test's pid and signals reach the gateway).
std::string WriteFullDiskLauncher(const std::string& path, const std::string& unshare,
                                  const std::string& smsIn) {
    const std::string script =
        "#!/bin/sh\n"
        "if [ -z \"$MSGRELAY_TEST_PRIVATE_MOUNTS\" ]; then\n"
        "    export MSGRELAY_TEST_PRIVATE_MOUNTS=1\n"
        "    exec " +
        unshare +
        " /bin/sh \"$0\"\n"
        "fi\n"
        "set -e\n"
        "mkdir -p '" +
        smsIn +
        "'\n"
        "mount -t tmpfs -o size=128k,mode=0750 msgrelay-full-disk '" +
        smsIn +
        "'\n"
        "dd if=/dev/zero of='" +
        smsIn +
        "/.filler' bs=4096 2>/dev/null || true\n"
        "exec '" +
        GatewayBinary() + "'\n";
    WriteFile(path, script);
    chmod(path.c_str(), 0700);
    return path;
}

struct InboundCase {
    const char* name;
    std::string globalKeys;
    std::string routeKeys;
};

void PrintTo(const InboundCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteFullDiskTest : public RouteFixture, public ::testing::WithParamInterface<InboundCase> {
protected:
    // SMS-IN as the gateway sees it.
    std::string GatewaySmsIn() const {
        return "/proc/" + std::to_string(gateway_->Pid()) + "/root" + (home_ / "SMS-IN");
    }
    // The Data= values of the inbound files, as the gateway stored them.
    std::multiset<std::string> StoredTexts() const {
        std::multiset<std::string> texts;
        const std::string dir = GatewaySmsIn() + "/";
        for (const std::string& file : platform::ListDirectory(dir, "*.in")) {
            const std::string text = ReadFile(dir + file).value_or("");
            const size_t at = text.find("\r\nData=");
            if (at != std::string::npos) {
                const size_t start = at + 7;
                texts.insert(text.substr(start, text.find("\r\n", start) - start));
            }
        }
        return texts;
    }
    // The deliver_sm_resp the SMSC received, by status.
    std::map<int, int> AnswersByStatus() const {
        std::map<int, int> counts;
        for (const PduFields& answer : PdusOf(*smsc_, "deliver_sm_resp")) {
            ++counts[std::stoi(answer.at("status"))];
        }
        return counts;
    }

    std::unique_ptr<NodePeer> smsc_;
};

TEST_P(RouteFullDiskTest, InboundMessagesAreRefusedWhileTheDiskIsFullAndNoneAcknowledgedIsLost) {
    const std::string unshare = PrivateMountsCommand();
    if (unshare.empty()) {
        GTEST_SKIP() << "this machine gives a test no private mount namespace for the tmpfs";
    }
    constexpr int kMessages = 5;
    smsc_ = std::make_unique<NodePeer>(
        MSGRELAY_SMSC_PEER, std::vector<std::string>{"--deliver", "inbound", "--deliver-count",
                                                     std::to_string(kMessages), "--deliver-on",
                                                     "bind_receiver", "--redeliver-after", "300"});
    ASSERT_NE(smsc_->Port(), 0);
    const std::string route = SmppRouteId(*smsc_);
    WriteIni({route}, SmppRouteSection(route, GetParam().routeKeys), GetParam().globalKeys);
    const std::string launcher =
        WriteFullDiskLauncher(home_ / "full-disk-msgrelay.sh", unshare, home_ / "SMS-IN");
    gateway_ = std::make_unique<GatewayProcess>(home_.Path(), launcher);
    gateway_->Start();

    // Every message is refused with ESME_RX_T_APPN while nothing can be written; the SMSC
    // offers them again.
    ASSERT_TRUE(WaitFor([&] { return AnswersByStatus()[0x64] >= 2 * kMessages; }, 30s))
        << Diagnostics();
    EXPECT_EQ(AnswersByStatus()[0], 0);
    EXPECT_TRUE(StoredTexts().empty());
    // A full disk, not another fault: the file could not be written for want of space.
    EXPECT_NE(DebugLog().find("Error " + std::to_string(ENOSPC) + " creating a file in"),
              std::string::npos);
    EXPECT_NE(DebugLog().find("could not be stored; answered with status 0x64"), std::string::npos);

    // Space returns: each message is stored once and acknowledged once.
    ASSERT_EQ(unlink((GatewaySmsIn() + "/.filler").c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return AnswersByStatus()[0] == kMessages; }, 30s)) << Diagnostics();
    std::multiset<std::string> expected;
    for (int i = 1; i <= kMessages; ++i) {
        expected.insert("inbound #" + std::to_string(i));
    }
    EXPECT_EQ(StoredTexts(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, RouteFullDiskTest,
    ::testing::Values(InboundCase{"AnsweredAtOnce", "", ""},
                      InboundCase{"ThroughTheReceiveQueue", "AsyncReceiveMessages=Yes\r\n",
                                  "WindowSize=10\r\n"}),
    [](const ::testing::TestParamInfo<InboundCase>& info) { return info.param.name; });

// ---- An SMSC that stops answering, and one that breaks the stream ---------------------------

// A route to a node-smpp SMSC started with `flags`.
class RouteSmscFaultTest : public RouteFixture {
protected:
    void Start(const std::vector<std::string>& flags, const std::string& routeKeys,
               const std::string& globalKeys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys), globalKeys);
        StartGateway();
    }
    // Queues `count` messages to 4477009007NN, NN from `first`; returns their paths.
    std::vector<std::string> QueueMessages(int first, int count) {
        std::vector<std::string> paths;
        for (int n = first; n < first + count; ++n) {
            char name[32];
            char recipient[32];
            std::snprintf(name, sizeof name, "M00007%02d.req", n);
            std::snprintf(recipient, sizeof recipient, "4477009007%02d", n);
            paths.push_back(Queue(name, std::string("[SMS]\r\nPhoneNumber=") + recipient +
                                            "\r\nSender=12345\r\nData=fault " + std::to_string(n) +
                                            "\r\n"));
        }
        return paths;
    }
    bool HasEvent(const std::string& event) const {
        for (const std::string& line : smsc_->Lines()) {
            const auto fields = ParseFlatJson(line);
            if (fields && fields->count("event") && fields->at("event") == event) {
                return true;
            }
        }
        return false;
    }
    // The "event" lines of the SMSC for `event`.
    std::vector<PduFields> Events(const std::string& event) const {
        std::vector<PduFields> found;
        for (const std::string& line : smsc_->Lines()) {
            const auto fields = ParseFlatJson(line);
            if (fields && fields->count("event") && fields->at("event") == event) {
                found.push_back(*fields);
            }
        }
        return found;
    }
    // The sessions ids of the transmitter binds the SMSC saw, in order.
    std::vector<std::string> TransmitterSessions(const std::string& event) const {
        std::vector<std::string> sessions;
        for (const PduFields& e : Events(event)) {
            if (e.at("bind") == "bind_transmitter") {
                sessions.push_back(e.at("session"));
            }
        }
        return sessions;
    }
    static bool AllGone(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            if (Exists(path)) {
                return false;
            }
        }
        return true;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// ShutdownTimeout in these tests; the exit may take a few seconds more to end the threads.
constexpr int kShutdownTimeout = 3;

struct WindowCase {
    const char* name;
    std::string routeKeys;
    size_t submitsBeforeStop;  // what the SMSC has received when the gateway is told to stop
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteHungShutdownTest : public RouteSmscFaultTest,
                              public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RouteHungShutdownTest, StopEndsWithinTheBoundAndUnansweredFilesStayQueuedAsTheyWere) {
    // Three messages are answered, then the SMSC answers nothing more, not even the unbind.
    Start({"--pause-after", "3"}, GetParam().routeKeys,
          "ShutdownTimeout=" + std::to_string(kShutdownTimeout) + "\r\n");
    const std::vector<std::string> paths = QueueMessages(1, 10);
    ASSERT_TRUE(WaitFor(
        [&] {
            return HasEvent("pause") &&
                   PdusOf(*smsc_, "submit_sm").size() >= GetParam().submitsBeforeStop;
        },
        30s))
        << Diagnostics();

    gateway_->Signal(SIGTERM);
    // A generous bound on behaviour, not a measure of speed: without it the stop took minutes.
    const auto status = gateway_->WaitExit(std::chrono::seconds(kShutdownTimeout + 15));
    ASSERT_TRUE(status.has_value())
        << "still running " << kShutdownTimeout + 15 << " s after SIGTERM\n"
        << Diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
    gateway_.reset();

    // Only the three answered messages left the queue; the rest is as it was queued.
    size_t queued = 0;
    for (const std::string& path : paths) {
        if (const auto text = ReadFile(path)) {
            ++queued;
            EXPECT_EQ(text->find("[ErrorDetail]"), std::string::npos) << path << "\n" << *text;
        }
    }
    EXPECT_EQ(queued, paths.size() - 3);
}

INSTANTIATE_TEST_SUITE_P(Windows, RouteHungShutdownTest,
                         ::testing::Values(WindowCase{"Window0", "", 4},
                                           WindowCase{"Window100", "WindowSize=100\r\n", 10}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

struct BadHeaderCase {
    const char* name;
    const char* kind;
    std::string routeKeys;
};

void PrintTo(const BadHeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteBrokenStreamTest : public RouteSmscFaultTest,
                              public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(RouteBrokenStreamTest, TheTransmitterLinkIsDroppedAtOnceAndBoundAgain) {
    // The SMSC answers the second submission and writes a broken header right behind it.
    Start({"--bad-header-after", "2", GetParam().kind}, GetParam().routeKeys);
    const std::vector<std::string> paths = QueueMessages(1, 5);
    ASSERT_TRUE(WaitFor([&] { return HasEvent("bad_header"); }, 30s)) << Diagnostics();
    const std::string broken = Events("bad_header").front().at("session");

    // The gateway refuses the length, drops that link and binds a new one (not after the
    // minutes a kept link stalled for).
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto closed = TransmitterSessions("closed");
            return std::find(closed.begin(), closed.end(), broken) != closed.end() &&
                   TransmitterSessions("bound").size() >= 2;
        },
        20s))
        << Diagnostics();
    bool refused = false;
    for (const PduFields& nack : PdusOf(*smsc_, "generic_nack")) {
        refused = refused || nack.at("status") == "2";  // ESME_RINVCMDLEN
    }
    EXPECT_TRUE(refused);

    // Every message goes out; the two answered before the broken header are never sent again.
    ASSERT_TRUE(WaitFor([&] { return AllGone(paths); }, 30s)) << Diagnostics();
    // The SMSC's lines reach the test through a reader thread, so the last submit_sm can be
    // seen a moment after its file is gone.
    ASSERT_TRUE(WaitFor([&] { return PdusOf(*smsc_, "submit_sm").size() >= 5u; }, 10s))
        << Diagnostics();
    const auto submits = PdusOf(*smsc_, "submit_sm");
    for (size_t first = 0; first < 2; ++first) {
        const std::string& destination = submits[first].at("destination_addr");
        size_t times = 0;
        for (const PduFields& s : submits) {
            times += s.at("destination_addr") == destination ? 1 : 0;
        }
        EXPECT_EQ(times, 1u) << destination;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RouteBrokenStreamTest,
    ::testing::Values(BadHeaderCase{"Length7FFFFFF0", "huge", ""},
                      BadHeaderCase{"Length8", "short", ""},
                      BadHeaderCase{"Garbage", "garbage", ""},
                      BadHeaderCase{"GarbageWindowed", "garbage", "WindowSize=10\r\n"}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& info) { return info.param.name; });

// A silent SMSC with CommandTimeout 20: probed every 5 s of silence, given up after 20.
constexpr int kCommandTimeout = 20;

class RouteSilentSmscTest : public RouteSmscFaultTest,
                            public ::testing::WithParamInterface<WindowCase> {
protected:
    std::string RouteKeys() const {
        return "CommandTimeout=" + std::to_string(kCommandTimeout) + "\r\n" + GetParam().routeKeys;
    }
};

TEST_P(RouteSilentSmscTest, ADeadSmscIsGivenUpWithinCommandTimeout) {
    Start({"--pause-after", "2"}, RouteKeys(), "ShutdownTimeout=2\r\n");
    QueueMessages(1, 5);
    ASSERT_TRUE(WaitFor([&] { return HasEvent("pause"); }, 30s)) << Diagnostics();
    const std::string silent = TransmitterSessions("bound").front();
    // Behavioural bound: the link is dropped once it was silent for CommandTimeout (with a few
    // seconds to spare), not after one CommandTimeout per outstanding wait.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto closed = TransmitterSessions("closed");
            return std::find(closed.begin(), closed.end(), silent) != closed.end();
        },
        std::chrono::seconds(kCommandTimeout + 8)))
        << Diagnostics();
    // It was probed before it was given up.
    EXPECT_FALSE(PdusOf(*smsc_, "enquire_link").empty());
}

TEST_P(RouteSilentSmscTest, AnSmscThatAnswersAgainIsUsedAgainAtOnce) {
    // Silent for 7 s: whatever it got meanwhile is lost.
    Start({"--pause-after", "2", "--pause-for", "7"}, RouteKeys());
    QueueMessages(1, 2 + GetParam().submitsBeforeStop);
    ASSERT_TRUE(WaitFor([&] { return HasEvent("resume"); }, 30s)) << Diagnostics();
    // Messages queued once it answers again go out after the next probe finds it back, not
    // after the lost submissions' time-out.
    const std::vector<std::string> later = QueueMessages(50, 2);
    ASSERT_TRUE(WaitFor([&] { return AllGone(later); }, 9s)) << Diagnostics();
}

// submitsBeforeStop here: the messages that go out into the silence and are lost (the window's
// size, so it is full).
INSTANTIATE_TEST_SUITE_P(Windows, RouteSilentSmscTest,
                         ::testing::Values(WindowCase{"Window0", "", 1},
                                           WindowCase{"Window3", "WindowSize=3\r\n", 3}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

// ---- An SMSC that stops answering submissions ------------------------------------------------

struct StuckCase {
    const char* name;
    const char* how;  // smsc.mjs flag: --pause-after (silent) or --stall-after (answers the rest)
    std::string routeKeys;
};

void PrintTo(const StuckCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteStuckSmscTest : public RouteSmscFaultTest,
                           public ::testing::WithParamInterface<StuckCase> {};

// CommandTimeout of these tests, in seconds.
constexpr int kStuckTimeout = 4;

// Two submissions are answered, then none: once the oldest unanswered submission has waited
// CommandTimeout the link is given up, and nothing more is sent into it.
TEST_P(RouteStuckSmscTest, NothingIsSubmittedIntoTheLinkOnceItsOldestSubmissionTimedOut) {
    Start({GetParam().how, "2"},
          "CommandTimeout=" + std::to_string(kStuckTimeout) + "\r\n" + GetParam().routeKeys,
          "ShutdownTimeout=2\r\n");
    QueueMessages(1, 60);
    ASSERT_TRUE(WaitFor([&] { return !TransmitterSessions("bound").empty(); }, 20s))
        << Diagnostics();
    const std::string stuck = TransmitterSessions("bound").front();
    // Behavioural bound, not a measure of speed: a link that is never given up fails here.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto closed = TransmitterSessions("closed");
            return std::find(closed.begin(), closed.end(), stuck) != closed.end();
        },
        std::chrono::seconds(6 * kStuckTimeout)))
        << Diagnostics();

    // The SMSC's own arrival times: the first submission it left unanswered, and every one
    // that reached it once that one had waited CommandTimeout (half a second allowed for the
    // way from the gateway's decision to the SMSC).
    std::vector<long> arrivals;
    for (const PduFields& submit : PdusOf(*smsc_, "submit_sm")) {
        if (submit.at("session") == stuck) {
            arrivals.push_back(std::stol(submit.at("at")));
        }
    }
    ASSERT_GT(arrivals.size(), 2u);
    const long timedOutAt = arrivals[2] + kStuckTimeout * 1000 + 500;
    size_t late = 0;
    for (const long at : arrivals) {
        late += at > timedOutAt ? 1 : 0;
    }
    EXPECT_EQ(late, 0u) << arrivals.size() << " submissions on the stuck link";
}

INSTANTIATE_TEST_SUITE_P(
    Smscs, RouteStuckSmscTest,
    ::testing::Values(StuckCase{"SilentWindow0", "--pause-after", ""},
                      StuckCase{"SilentWindow5", "--pause-after", "WindowSize=5\r\n"},
                      StuckCase{"StuckWindow0", "--stall-after", ""},
                      StuckCase{"StuckWindow5", "--stall-after", "WindowSize=5\r\n"}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return info.param.name; });

}  // namespace
}  // namespace msgrelay::testing
