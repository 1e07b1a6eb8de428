// The queue tree as the route pass walks it: files in the queue directory and in its user,
// route and overflow subdirectories, listed directly or through the queue cache, and what the
// pass leaves behind or leaves alone (empty subdirectories, files waiting for their retry).
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteQueueTest : public RouteFixture {
protected:
    void StartSmsc(const std::vector<std::string>& flags = {}) {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
    }
    void WaitForBind() {
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
    }
    // The route as a route queue directory names it.
    std::string FileSafeRoute() const {
        std::string safe = route_;
        std::replace(safe.begin(), safe.end(), ':', '-');
        return safe;
    }
    std::vector<PduFields> Submits() const { return PdusOf(*smsc_, "submit_sm"); }
    // The recipients the SMSC received, in arrival order.
    std::vector<std::string> Recipients() const {
        std::vector<std::string> found;
        for (const PduFields& submit : Submits()) {
            found.push_back(submit.at("destination_addr"));
        }
        return found;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// An empty subdirectory goes once nothing was written in it for a minute; one just made (a
// writer about to put its file there) stays.
TEST_F(RouteQueueTest, AnEmptySubdirectoryIsRemovedOnlyWhenAMinuteOld) {
    StartSmsc();
    WriteIni({route_}, SmppRouteSection(route_));
    const std::string fresh = home_ / "Q/fresh";
    const std::string stale = home_ / "Q/stale";
    ASSERT_TRUE(std::filesystem::create_directories(fresh));
    ASSERT_TRUE(std::filesystem::create_directories(stale));
    std::filesystem::last_write_time(
        stale, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    // Directories are walked in name order: by the time this file has left, the pass has been
    // through both of the others.
    const std::string last = home_ / "Q/zzz/M0000201.req";
    WriteFile(last, "[SMS]\r\nPhoneNumber=447700900201\r\nData=hello\r\n");
    StartGateway();
    WaitForBind();
    ASSERT_TRUE(WaitFor([&] { return !Exists(last); }, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return !Exists(stale); })) << Diagnostics();
    EXPECT_TRUE(platform::IsDirectory(fresh));
    EXPECT_TRUE(platform::IsDirectory(home_ / "Q/zzz"));  // emptied a moment ago
}

// Counts the opens of one file of a directory (or, for an empty name, of the directory itself:
// a listing), as the kernel reports them.
class OpenCounter {
public:
    OpenCounter(const std::string& dir, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            // Closes are watched too: the kernel merges an event into an identical one still
            // unread, so two opens in a row would count as one.
            watching_ = inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE) >= 0;
        }
    }
    ~OpenCounter() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool Valid() const { return watching_; }
    // The opens reported so far.
    unsigned Opens() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return opens_;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_OPEN) != 0 && name == name_) {
                    ++opens_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
    bool watching_ = false;
    unsigned opens_ = 0;
};

// A file waiting for its retry is read once to learn when it is due, then left closed while the
// route passes over it again and again, and sent when the time comes.
TEST_F(RouteQueueTest, AWaitingRetryIsNotReadAgainBeforeItIsDue) {
    StartSmsc();
    // After its first failure a message waits RetryDelay seconds.
    WriteIni({route_}, SmppRouteSection(route_, "RetryDelay=5\r\nRetryDelayAfterAttempts=1\r\n"));
    StartGateway();
    WaitForBind();
    std::filesystem::create_directories(home_ / "Q");
    OpenCounter counter(home_ / "Q/", "M0000301.req");
    ASSERT_TRUE(counter.Valid());
    const std::time_t failedAt = std::time(nullptr);
    std::tm local{};
    localtime_r(&failedAt, &local);
    char lastRetry[16];
    std::strftime(lastRetry, sizeof lastRetry, "%Y%m%d%H%M%S", &local);
    const std::string path = Queue("M0000301.req",
                                   "[SMS]\r\nPhoneNumber=447700900301\r\nData=later\r\n"
                                   "[ErrorDetail]\r\nRetryCount=1\r\nLastRetryTime=" +
                                       std::string(lastRetry) + "\r\n");
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); }, 20s)) << Diagnostics();
    EXPECT_GE(std::time(nullptr), failedAt + 5);
    ASSERT_TRUE(WaitFor([&] { return Submits().size() == 1; })) << Diagnostics();
    EXPECT_EQ(Submits()[0].at("short_message"), "later");
    // Once to learn the due time, once to send it; the passes in between (one a second while
    // the route is idle) leave it closed.
    EXPECT_LE(counter.Opens(), 2u);
}

// A user's directory is left after UserQueueThreshold messages and taken up again by the next
// pass where it was left: a deep one is not listed afresh for every few messages it sends.
TEST_F(RouteQueueTest, AUsersDirectoryIsTakenUpWhereThePassLeftIt) {
    StartSmsc();
    WriteIni({route_}, SmppRouteSection(route_), "UserQueueThreshold=10\r\n");
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "carol/M%07d.req", 400000 + i);
        WriteFile(home_ / "Q/" + name, "[SMS]\r\nPhoneNumber=447700900400\r\nData=step\r\n");
    }
    OpenCounter listings(home_ / "Q/carol/", "");
    ASSERT_TRUE(listings.Valid());
    StartGateway();
    WaitForBind();
    // The gateway's start-up (queue count, clean-up) lists every directory; counting starts once
    // the route sends.
    ASSERT_TRUE(WaitFor([&] { return !Submits().empty(); }, 60s)) << Diagnostics();
    const unsigned atFirstSend = listings.Opens();
    // Each pass sends 11 of them (the threshold is passed, not met): by the time 150 have left,
    // about 13 further passes took the directory up where the one before had left it.
    ASSERT_TRUE(WaitFor([&] { return Submits().size() >= 150; }, 60s)) << Diagnostics();
    EXPECT_LE(listings.Opens() - atFirstSend, 2u);
    EXPECT_TRUE(WaitFor([&] { return Submits().size() == kFiles; }, 60s)) << Diagnostics();
}

// Files in the queue directory and in its subdirectories all leave, whether the route lists the
// tree itself or takes the queue cache's listing (UseQCache).
class QueueListingTest : public RouteQueueTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(QueueListingTest, FilesInEverySubdirectoryAreSent) {
    StartSmsc();
    WriteIni({route_}, SmppRouteSection(route_), std::string("UseQCache=") + GetParam() + "\r\n");
    // The root, a user's directory, an overflow directory and a route queue directory.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"M0000101.req", "447700900101"},
        {"alice/M0000102.req", "447700900102"},
        {"###0001/M0000103.req", "447700900103"},
        {"RT_-_" + FileSafeRoute() + "_-_bob/M0000104.req", "447700900104"},
    };
    std::vector<std::string> paths;
    for (const auto& [name, recipient] : files) {
        paths.push_back(home_ / "Q/" + name);
        WriteFile(paths.back(), "[SMS]\r\nPhoneNumber=" + recipient + "\r\nData=hello\r\n");
    }
    StartGateway();
    WaitForBind();
    ASSERT_TRUE(WaitFor([&] { return Submits().size() >= files.size(); }, 20s))
        << ::testing::PrintToString(Recipients()) << "\n"
        << Diagnostics();
    std::vector<std::string> recipients = Recipients();
    std::sort(recipients.begin(), recipients.end());
    EXPECT_EQ(recipients, (std::vector<std::string>{"447700900101", "447700900102", "447700900103",
                                                    "447700900104"}));
    for (const std::string& path : paths) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(UseQCache, QueueListingTest, ::testing::Values("No", "Yes"));

}  // namespace
}  // namespace msgrelay::testing
