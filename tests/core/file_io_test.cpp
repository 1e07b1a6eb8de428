/*
 * Tests the retrying I/O helpers. CallWithResourceRetry repeats a call that fails with EAGAIN,
 * ENOMEM or ENOBUFS and logs the retry count to SMSDEBUG.LOG, repeats EINTR silently and returns
 * other failures at once with errno kept. WriteFileWithRetry delivers a whole buffer through short
 * writes, and CreateFileWithRetry opens files, making missing parent directories.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "core/debug_log.h"
#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

class ResourceRetryTest : public ::testing::Test {
protected:
    // The debug log is reopened so its lines land in this fixture's home, where Debug=Yes turns it
    // on and Log() reads them back.
    void SetUp() override { ReopenDebugLogForTesting(); }
    void TearDown() override {
        ReopenDebugLogForTesting();
        SetDebugLogOptions({});
    }
    std::string Log() { return testing::ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }

    // A call that fails `failures` times with `error`, then returns 5.
    static std::function<ssize_t()> FailingCall(int failures, int error, int* calls) {
        // [=] copies the pointer, so every call advances the caller's counter: with failures 3 the
        // calls return -1, -1, -1 and then 5.
        return [=] {
            if ((*calls)++ < failures) {
                errno = error;
                return ssize_t{-1};
            }
            return ssize_t{5};
        };
    }

    GatewayHome home_{"[SMSGW]\r\nDebug=Yes\r\n"};
};

TEST_F(ResourceRetryTest, ShortagesAreRetriedAndReported) {
    struct Case {
        int failures;
        int error;
        const char* line;
    };
    // The log line carries the name given as the first argument, with "attempt" in the singular
    // only for one retry.
    const Case cases[] = {
        {3, EAGAIN, "WriteFileWithRetry:  Debug:  ERROR_NO_SYSTEM_RESOURCES triggered 3 retry attempts\r\n"},
        {1, ENOMEM, "WriteFileWithRetry:  Debug:  ERROR_NO_SYSTEM_RESOURCES triggered 1 retry attempt\r\n"},
        {2, ENOBUFS, "WriteFileWithRetry:  Debug:  ERROR_NO_SYSTEM_RESOURCES triggered 2 retry attempts\r\n"},
    };
    for (const auto& c : cases) {
        int calls = 0;
        EXPECT_EQ(CallWithResourceRetry("WriteFileWithRetry", FailingCall(c.failures, c.error, &calls)), 5);
        EXPECT_EQ(calls, c.failures + 1);
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(ResourceRetryTest, OtherErrorsReturnAtOnceAndInterruptsAreNotCounted) {
    int calls = 0;
    EXPECT_EQ(CallWithResourceRetry("ReadFileWithRetry", FailingCall(1, EBADF, &calls)), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(calls, 1);

    calls = 0;
    // EINTR is retried as often as it comes, here four times, with no log line.
    EXPECT_EQ(CallWithResourceRetry("ReadFileWithRetry", FailingCall(4, EINTR, &calls)), 5);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(Log().find("retry attempt"), std::string::npos);
}

TEST_F(ResourceRetryTest, ShortWritesAndAFullSocketStillDeliverEveryByte) {
    int pair[2];
    // A non-blocking pair with a 4096-byte send buffer forces partial writes and EAGAIN while the
    // reader drains the other end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    const int bufferSize = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    std::string payload(300000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        // The i * 7 pattern makes the bytes vary, so lost or reordered chunks fail the comparison.
        payload[i] = static_cast<char>(i * 7);
    }
    std::string received;
    std::thread reader([&] {
        fcntl(pair[1], F_SETFL, 0);  // blocking reads
        char buffer[8192];
        while (received.size() < payload.size()) {
            const ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    size_t written = 0;
    EXPECT_TRUE(WriteFileWithRetry(pair[0], payload.data(), payload.size(), &written));
    reader.join();
    EXPECT_EQ(written, payload.size());
    EXPECT_TRUE(received == payload);
    close(pair[0]);
    close(pair[1]);
}

TEST(FileIoTest, ReadsUntilEndOfFileAndWritesOneLineText) {
    testing::TempDir dir;
    const std::string path = dir / "log.txt";
    platform::UniqueFd out = CreateFileWithRetry(path, O_WRONLY | O_CREAT | O_TRUNC, 0640, 100);
    ASSERT_TRUE(out.Valid());
    EXPECT_EQ(WriteText(out.Get(), "one\r\n"), 5u);
    // Each CR and LF becomes a space, so the 11 input bytes write 11 bytes on one line.
    EXPECT_EQ(WriteTextOneLine(out.Get(), "two\r\nlines\n"), 11u);
    out.Reset();
    EXPECT_EQ(testing::ReadFile(path), "one\r\ntwo  lines ");

    platform::UniqueFd in = CreateFileWithRetry(path, O_RDONLY, 0, 100);
    char buffer[64];
    size_t done = 0;
    // The 64-byte buffer is larger than the 16-byte file, so the read stops at end of file with
    // done=16 and still succeeds.
    EXPECT_TRUE(ReadFileWithRetry(in.Get(), buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 16u);
}

TEST(FileIoTest, CreateMakesMissingDirectoriesButAMissingFileIsNotAwaited) {
    testing::TempDir dir;
    platform::UniqueFd created =
        CreateFileWithRetry(dir / "a/b/c.txt", O_WRONLY | O_CREAT, 0640, 100);
    EXPECT_TRUE(created.Valid());
    EXPECT_TRUE(testing::Exists(dir / "a/b/c.txt"));
    // Opening a missing file without creating it fails at once: the time-out is not spent.
    platform::UniqueFd missing = CreateFileWithRetry(dir / "none.txt", O_RDONLY, 0, 600000);
    EXPECT_FALSE(missing.Valid());
}

}  // namespace
}  // namespace msgrelay
