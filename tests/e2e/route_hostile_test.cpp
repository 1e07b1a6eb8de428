// Hostile and broken queues: the real msgrelay against files it must not send, follow or read
// whole, and directories it cannot delete from, with node-smpp (tests/peers/smsc.mjs) as the
// SMSC recording every submission.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// Makes a file or directory refuse changes the way an operator's set-up does, for as long as it
// lives. The gateway in these tests usually runs as root, which write permission does not stop
// (root may unlink from a 0555 directory), so as root the immutable attribute is set: then no
// account may delete, rename or create entries in a directory, or open a file for writing. An
// ordinary account loses write permission instead. Whether it worked is checked, not assumed.
class Unwritable {
public:
    explicit Unwritable(std::string path) : path_(std::move(path)) {
        struct stat st {};
        if (stat(path_.c_str(), &st) != 0) {
            return;
        }
        directory_ = S_ISDIR(st.st_mode);
        mode_ = st.st_mode & 07777;
        if (geteuid() == 0) {
            immutable_ = SetImmutable(true);
        } else {
            chmod(path_.c_str(), directory_ ? 0555 : 0000);
            changedMode_ = true;
        }
        ok_ = Refuses();
        if (!ok_) {
            Undo();
        }
    }
    ~Unwritable() { Undo(); }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

    bool Ok() const { return ok_; }
    void Undo() {
        if (immutable_) {
            SetImmutable(false);
            immutable_ = false;
        }
        if (changedMode_) {
            chmod(path_.c_str(), mode_);
            changedMode_ = false;
        }
    }

private:
    bool SetImmutable(bool on) {
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }
    // The refusal the gateway will meet: no new entry in a directory, no writing to a file.
    bool Refuses() const {
        if (directory_) {
            const std::string probe = path_ + "/.probe";
            const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
                unlink(probe.c_str());
                return false;
            }
            return true;
        }
        const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        return true;
    }

    std::string path_;
    bool directory_ = false;
    mode_t mode_ = 0;
    bool immutable_ = false;
    bool changedMode_ = false;
    bool ok_ = false;
};

class HostileRouteTest : public RouteFixture {
protected:
    // Starts the SMSC with `flags`, then a gateway whose only route is that SMSC.
    void Start(const std::vector<std::string>& flags, const std::string& routeKeys = "",
               const std::string& globalKeys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys), globalKeys);
        StartGateway();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << gateway_->Output();
    }
    std::vector<PduFields> Submits() const { return PdusOf(*smsc_, "submit_sm"); }
    // The submissions the SMSC received for `recipient`.
    size_t SubmitsTo(const std::string& recipient) const {
        size_t n = 0;
        for (const PduFields& submit : Submits()) {
            n += submit.at("destination_addr") == recipient ? 1 : 0;
        }
        return n;
    }
    static std::string Message(const std::string& recipient, const std::string& text) {
        return "[SMS]\r\nPhoneNumber=" + recipient + "\r\nData=" + text + "\r\n";
    }
    // Queues a message and waits until the route has sent it and deleted its file. Queued after
    // everything else, it proves that the route has walked the whole queue at least once since.
    void SendProbe(const std::string& name, const std::string& recipient) {
        const std::string path = Queue(name, Message(recipient, "probe"));
        ASSERT_TRUE(WaitFor([&] { return !Exists(path); }, 20s)) << Diagnostics();
        ASSERT_TRUE(WaitFor([&] { return SubmitsTo(recipient) == 1; })) << Diagnostics();
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    // Lines of the outbound activity log that hold `part`.
    size_t OutLogCount(const std::string& part) const { return Count(OutLog(), part); }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

// A link to a message file outside the queue and a link to a directory outside it holding a
// *.req file: neither file is sent, written (a throttled submission would have written its
// [ErrorDetail] through the link) nor deleted, and each link is named once in the debug log.
TEST_F(HostileRouteTest, SymbolicLinksInTheQueueAreNeverFollowed) {
    const std::string outsideFile = home_ / "outside/victim.req";
    const std::string outsideDirFile = home_ / "outside/dir/X0000001.req";
    const std::string fileBody = Message("447700900071", "behind a file link");
    const std::string dirFileBody = Message("447700900072", "behind a directory link");
    WriteFile(outsideFile, fileBody);
    WriteFile(outsideDirFile, dirFileBody);
    Queue("M0000001.req", Message("447700900073", "first"));
    ASSERT_EQ(symlink(outsideFile.c_str(), (home_ / "Q/link.req").c_str()), 0);
    ASSERT_EQ(symlink((home_ / "outside/dir").c_str(), (home_ / "Q/linkdir").c_str()), 0);

    // The linked message would be throttled, and its retry bookkeeping written through the link.
    Start({"--status-for", "447700900071=0x58"}, "SMPPThrottleErrorDelay=0\r\n");
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900073") == 1; }, 20s)) << Diagnostics();
    // Two more full passes over the queue after the first.
    SendProbe("M0000002.req", "447700900074");
    SendProbe("M0000003.req", "447700900075");

    EXPECT_EQ(SubmitsTo("447700900071"), 0u);
    EXPECT_EQ(SubmitsTo("447700900072"), 0u);
    EXPECT_EQ(ReadFile(outsideFile), fileBody);
    EXPECT_EQ(ReadFile(outsideDirFile), dirFileBody);
    struct stat st {};
    EXPECT_EQ(lstat((home_ / "Q/link.req").c_str(), &st), 0);
    EXPECT_EQ(lstat((home_ / "Q/linkdir").c_str(), &st), 0);
    const std::string log = DebugLog();
    EXPECT_EQ(Count(log, "Symbolic link " + home_ / "Q/link.req left alone"), 1u) << log;
    EXPECT_EQ(Count(log, "Symbolic link " + home_ / "Q/linkdir left alone"), 1u) << log;
}

// The case behind the resend storm: the SMSC accepts a message whose file cannot be deleted
// afterwards, because its directory refuses. The message must reach the SMSC exactly once,
// through later passes and a restart, and the file is deleted once the directory allows it.
// A file in that directory that can never be sent cannot be moved either: it is reported once
// and left. Run for the synchronous route and for a window.
class UndeletableFileTest : public HostileRouteTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(UndeletableFileTest, AnAcceptedMessageIsNeverSubmittedAgain) {
    const std::string locked = home_ / "Q/locked/";
    WriteFile(locked + "M0000001.req", Message("447700900061", "only once"));
    WriteFile(locked + "M0000002.req", "[SMS]\r\nData=nobody to send it to\r\n");
    Unwritable refusing(locked);
    if (!refusing.Ok()) {
        GTEST_SKIP() << "no way to make a directory refuse deletions here";
    }
    Start({}, GetParam());
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900061") >= 1; }, 20s)) << Diagnostics();
    EXPECT_TRUE(WaitFor([&] { return Exists(home_ / "FINISHED.DAT"); })) << Diagnostics();
    SendProbe("P0000001.req", "447700900091");
    SendProbe("P0000002.req", "447700900092");
    EXPECT_EQ(SubmitsTo("447700900061"), 1u);
    EXPECT_TRUE(Exists(locked + "M0000001.req"));
    const std::string firstLog = DebugLog();
    EXPECT_EQ(Count(firstLog, "deleting " + locked + "M0000001.req (sent)"), 1u) << firstLog;
    EXPECT_EQ(Count(firstLog, locked + "M0000002.req: Error:  Queue file has no recipient"), 1u)
        << firstLog;
    EXPECT_TRUE(Exists(locked + "M0000002.req"));
    EXPECT_FALSE(Exists(locked + "M0000002.ERR"));

    // A restart remembers what was sent.
    gateway_->Signal(SIGTERM);
    ASSERT_TRUE(gateway_->WaitExit(30s).has_value());
    const size_t bindsBefore = PdusOf(*smsc_, "bind_transmitter").size();
    RouteFixture::StartGateway();
    ASSERT_TRUE(
        WaitFor([&] { return PdusOf(*smsc_, "bind_transmitter").size() > bindsBefore; }, 20s))
        << Diagnostics();
    SendProbe("P0000003.req", "447700900093");
    EXPECT_EQ(SubmitsTo("447700900061"), 1u);
    EXPECT_EQ(Count(DebugLog(), "M0000001.req (sent)"), 0u) << DebugLog();

    // Once the directory lets go, the file goes, still without another submission.
    refusing.Undo();
    ASSERT_TRUE(WaitFor([&] { return !Exists(locked + "M0000001.req"); }, 20s)) << Diagnostics();
    SendProbe("P0000004.req", "447700900094");
    EXPECT_EQ(SubmitsTo("447700900061"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Windows, UndeletableFileTest, ::testing::Values("", "WindowSize=100\r\n"));

// Creates `path` as a sparse file of `size` bytes.
void MakeSparse(const std::string& path, off_t size) {
    WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// The last `count` bytes of a file, read without reading the rest (the file may be huge).
std::string Tail(const std::string& path, size_t count) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat st {};
    fstat(fd, &st);
    const off_t from =
        st.st_size > static_cast<off_t>(count) ? st.st_size - static_cast<off_t>(count) : 0;
    std::string text(static_cast<size_t>(st.st_size - from), '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), from);
    close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// A queue file far larger than memory (sparse, so the test needs no disk) used to be read whole:
// std::bad_alloc, exit 177 on every start. It is refused unread, moved to the error queue with
// the reason, and the route goes on; the limit is a setting.
TEST_F(HostileRouteTest, AnOversizedQueueFileIsRefusedUnreadAndTheRouteGoesOn) {
    MakeSparse(home_ / "Q/B0000001.req", off_t{64} << 30);
    // Under a lowered limit, a message of about 3000 bytes is refused and one of 1500 is sent.
    const std::string tooLong = Message("447700900051", std::string(3000, 'x'));
    Queue("B0000002.req", tooLong);
    Queue("M0000001.req", Message("447700900052", std::string(1500, 'y')));
    Start({}, "", "MaxQueueFileSize=2000\r\n");
    ASSERT_TRUE(WaitFor([&] { return Exists(home_ / "Q/B0000001.ERR"); }, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900052") == 1; })) << Diagnostics();
    // The error-queue copy is written before the queued file goes.
    ASSERT_TRUE(WaitFor([&] {
        return Exists(home_ / "Q/B0000002.ERR") && !Exists(home_ / "Q/B0000002.req");
    })) << Diagnostics();
    EXPECT_FALSE(Exists(home_ / "Q/B0000001.req"));
    EXPECT_NE(Tail(home_ / "Q/B0000001.ERR", 400)
                  .find("LastErrorInfo=Error:  Queue file of 68719476736 bytes is larger than "
                        "MaxQueueFileSize (2000) -- SYSTEM\r\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(home_ / "Q/B0000002.ERR")
                  .value_or("")
                  .find("LastErrorInfo=Error:  Queue file of " + std::to_string(tooLong.size()) +
                        " bytes is larger"),
              std::string::npos);
    EXPECT_EQ(SubmitsTo("447700900051"), 0u);
    EXPECT_EQ(OutLogCount("larger than MaxQueueFileSize"), 2u) << OutLog();
}

// A route thread that meets an exception on one file goes on with the next. The exception is
// the one an oversized file used to cause (a read whole, under an address-space limit the
// gateway runs into), with the size limit raised past the file so that the read happens.
TEST_F(HostileRouteTest, AnExceptionOnOneFileLeavesTheRouteRunning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation instead of throwing";
#endif
    Start({}, "", "MaxQueueFileSize=8589934592\r\n");
    // Room for the gateway's own growth, not for a file of 3 GiB.
    std::ifstream status("/proc/" + std::to_string(gateway_->Pid()) + "/status");
    unsigned long long vmKiB = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            vmKiB = std::stoull(line.substr(7));
        }
    }
    ASSERT_GT(vmKiB, 0u);
    const rlimit limit{(vmKiB << 10) + (768ull << 20), (vmKiB << 10) + (768ull << 20)};
    ASSERT_EQ(prlimit(gateway_->Pid(), RLIMIT_AS, &limit, nullptr), 0);
    MakeSparse(home_ / "Q/B0000001.req", off_t{3} << 30);
    Queue("M0000001.req", Message("447700900053", "after the exception"));
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900053") == 1; }, 20s)) << Diagnostics();
    SendProbe("P0000001.req", "447700900095");
    EXPECT_EQ(Count(DebugLog(), "B0000001.req: Exception while handling it"), 1u) << DebugLog();
    EXPECT_TRUE(Exists(home_ / "Q/B0000001.req"));
}

// Files that can never be sent leave the queue once, each with its reason in the [ErrorDetail]
// of its error-queue copy and in an activity line; an explicit empty Data is an empty message
// and is sent.
TEST_F(HostileRouteTest, FilesThatCanNeverBeSentGoToTheErrorQueueOnceWithTheirReason) {
    std::mt19937 generator(12);
    std::string randomBytes(600, '\0');
    for (char& c : randomBytes) {
        c = static_cast<char>(generator());
    }
    const std::string message = Message("447700900041", "text");
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"U0000001.req", randomBytes, "has no [SMS] or [SMS-IN] section"},
        {"U0000002.req", "PhoneNumber=447700900042\r\nData=no section\r\n",
         "has no [SMS] or [SMS-IN] section"},
        {"U0000003.req", "[SMS]\r\nSender=12345\r\nData=nobody\r\n",
         "has no recipient (PhoneNumber)"},
        {"U0000004.req", "[SMS]\r\nPhoneNumber 447700900043\r\nData hello\r\n",
         "has no key=value line"},
        {"U0000005.req", "", "is empty"},
        {"U0000006.req", "\x1A", "was emptied (Ctrl-Z)"},
        {"U0000007.req", message + "[ErrorDetail]\r\nRetryCount=-1\r\n",
         "has a RetryCount out of range"},
        {"U0000008.req", message + "[ErrorDetail]\r\nRetryCount=99999999999\r\n",
         "has a RetryCount out of range"},
        {"U0000009.req", "[SMS]\r\nPhoneNumber=447700900044\r\nText=written as Text\r\n",
         "has neither a Data nor a UDH key"},
    };
    for (const Case& c : cases) {
        Queue(c.name, c.content);
    }
    Queue("E0000001.req", "[SMS]\r\nPhoneNumber=447700900045\r\nData=\r\n");
    // One that cannot be opened for sending: reported once and skipped, never read.
    const std::string closed = Queue("V0000001.req", Message("447700900046", "closed"));
    Unwritable refusing(closed);

    Start({});
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900045") == 1; }, 20s)) << Diagnostics();
    for (const Case& c : cases) {
        const std::string base = std::string(c.name).substr(0, 8);
        // The error-queue copy is written before the queued file goes.
        ASSERT_TRUE(WaitFor([&] {
            return Exists(home_ / "Q/" + base + ".ERR") && !Exists(home_ / "Q/" + c.name);
        })) << c.name
            << "\n"
            << Diagnostics();
        const std::string copy = ReadFile(home_ / "Q/" + base + ".ERR").value_or("");
        EXPECT_NE(copy.find(std::string("LastErrorInfo=Error:  Queue file ") + c.reason +
                            " -- SYSTEM\r\n"),
                  std::string::npos)
            << c.name << ": " << copy;
        // The message is kept as it was; only its [ErrorDetail] is new.
        const std::string kept = c.content.substr(0, c.content.find("[ErrorDetail]"));
        EXPECT_EQ(copy.rfind(kept, 0), 0u) << c.name;
    }
    SendProbe("P0000001.req", "447700900096");
    SendProbe("P0000002.req", "447700900097");
    const std::string log = OutLog();
    for (const Case& c : cases) {
        EXPECT_EQ(Count(log, std::string(c.name).substr(0, 8) + ","), 1u) << c.name << "\n" << log;
    }
    EXPECT_EQ(Count(log, "Queue file has a RetryCount out of range -- SYSTEM"), 2u) << log;
    EXPECT_EQ(Submits().size(), 3u);  // the empty message and the two probes
    EXPECT_EQ(PdusOf(*smsc_, "submit_sm")[0].at("short_message"), "");
    if (refusing.Ok()) {
        EXPECT_TRUE(Exists(closed));
        EXPECT_EQ(Count(DebugLog(), closed + ": Error:  Queue file cannot be opened"), 1u)
            << DebugLog();
        EXPECT_EQ(SubmitsTo("447700900046"), 0u);
    }
}

// A writer killed between creating its hidden temporary and renaming it leaves the temporary
// behind (an empty one in SMS-IN was seen after a kill). The clean-up right after start-up
// deletes those, and only those: other hidden names, and a temporary a live writer holds, stay.
TEST_F(HostileRouteTest, StaleTemporariesOfTheGatewaysWritersAreRemovedAtStart) {
    const std::string staleIn = home_ / "SMS-IN/.X0000001.in.0123456789abcdef.tmp";
    const std::string staleQueue = home_ / "Q/sub/.M0000001.req.fedcba9876543210.tmp";
    const std::string held = home_ / "SMS-IN/.X0000002.in.00000000000000aa.tmp";
    const std::string notOurs = home_ / "Q/.M0000002.req";
    for (const std::string& path : {staleIn, staleQueue, held, notOurs}) {
        WriteFile(path, "");
    }
    WriteFile(home_ / "Q/sub/M0000003.req", Message("447700900031", "beside a temporary"));
    const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    Start({});
    EXPECT_TRUE(WaitFor([&] { return !Exists(staleIn) && !Exists(staleQueue); }, 20s))
        << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900031") == 1; })) << Diagnostics();
    EXPECT_TRUE(Exists(held));
    EXPECT_TRUE(Exists(notOurs));
    EXPECT_EQ(Count(DebugLog(), "left by a writer that died"), 2u) << DebugLog();
    close(writer);
}

}  // namespace
}  // namespace msgrelay::testing
