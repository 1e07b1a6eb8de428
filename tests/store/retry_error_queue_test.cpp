/*
 * Exercises the error-queue copy made when a queued message is given up. ErrorQueuePath derives
 * the copy's name, and ErrorQueueCopyWanted reads ErrorQRetainDays from the [SMSGW] section.
 * CopyToErrorQueue writes the message from an open descriptor without its trailing [ErrorDetail]
 * bookkeeping. GiveUpQueueFile copies and then deletes the claimed queue file. The fixture gives
 * each test a fresh gateway home holding one queue file, which the tests claim read-write before
 * calling the functions under test.
 */
#include "store/error_queue.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "core/gateway_home.h"
#include "store/retry_error_detail.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::GatewayHome;
using testing::ReadFile;
using testing::WriteFile;

// Queue files in the fixture are kMessage followed by kBookkeeping, and a correct copy equals
// kMessage alone, so the tests can compare whole file contents.
constexpr const char* kMessage = "[SMS]\r\nPhoneNumber=+4471111\r\nData=hello\r\n";
constexpr const char* kBookkeeping =
    "[ErrorDetail]\r\nRetryCount=20\r\nLastRetryTime=20240601080000\r\nLastErrorInfo=e -- r\r\n";

// Every entry of a directory, hidden ones included.
std::vector<std::string> AllEntries(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list rather than an error.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    // readdir order is unspecified, so the names are sorted bytewise before they are compared with
    // literal vectors; 'E' sorts before 'r', which puts 0000ABCD.ERR ahead of 0000ABCD.req.
    std::sort(names.begin(), names.end());
    return names;
}

// Per the table, only the extension of the last path component is replaced with .ERR, and a last
// component without a dot gets .ERR appended; the dot in dir.x is ignored.
TEST(ErrorQueuePathTest, ExtensionIsReplacedOrAppended) {
    const std::pair<const char*, const char*> cases[] = {
        {"Q/A1B2C3D4.req", "Q/A1B2C3D4.ERR"},
        {"Q/RT_-_r_-_/X.REQ", "Q/RT_-_r_-_/X.ERR"},
        {"Q/name.with.dots.req", "Q/name.with.dots.ERR"},
        {"Q/noextension", "Q/noextension.ERR"},
        {"Q/dir.x/noextension", "Q/dir.x/noextension.ERR"},
        {"plain.req", "plain.ERR"},
    };
    for (const auto& [queue, copy] : cases) {
        EXPECT_EQ(ErrorQueuePath(queue), copy);
    }
}

TEST(ErrorQueueTest, RetainDaysDecideWhetherCopiesAreMade) {
    GatewayHome home;
    // Only values that start with digits reading as zero, such as 0, 00 and 0abc, turn copies off;
    // empty, positive and non-numeric values keep them.
    const std::pair<const char*, bool> cases[] = {
        {"", true},  {"0", false}, {"00", false}, {"0abc", false},
        {"3", true}, {"05", true}, {"abc", true}, {"1", true},
    };
    for (const auto& [value, wanted] : cases) {
        // SetIni replaces the whole file each time, so every row is judged on its own value.
        home.SetIni(std::string("[SMSGW]\r\nErrorQRetainDays=") + value + "\r\n");
        EXPECT_EQ(ErrorQueueCopyWanted(), wanted) << "\"" << value << "\"";
    }
}

class CopyToErrorQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queueDir_ = home_ / "Q/";
        queuePath_ = queueDir_ + "0000ABCD.req";
        WriteFile(queuePath_, std::string(kMessage) + kBookkeeping);
    }
    platform::FileClaim Claim() { return platform::ClaimFile(queuePath_, O_RDWR); }

    GatewayHome home_;
    std::string queueDir_;
    std::string queuePath_;
};

TEST_F(CopyToErrorQueueTest, CopyHoldsTheMessageWithoutBookkeepingAndKeepsThePosition) {
    platform::FileClaim claim = Claim();
    ASSERT_TRUE(claim.Valid());
    // Moves the offset to 7 so the check below can show that CopyToErrorQueue leaves the caller's
    // file position where it was.
    ASSERT_EQ(::lseek(claim.Fd(), 7, SEEK_SET), 7);

    EXPECT_EQ(CopyToErrorQueue(claim.Fd(), queuePath_), ErrorCopyResult::kWritten);
    EXPECT_EQ(ReadFile(queueDir_ + "0000ABCD.ERR"), kMessage);
    EXPECT_EQ(::lseek(claim.Fd(), 0, SEEK_CUR), 7);
    EXPECT_EQ(ReadFile(queuePath_), std::string(kMessage) + kBookkeeping);  // untouched
    EXPECT_EQ(testing::FileMode(queueDir_ + "0000ABCD.ERR"), 0640);
    // No hidden work file is left behind.
    EXPECT_EQ(AllEntries(queueDir_), (std::vector<std::string>{"0000ABCD.ERR", "0000ABCD.req"}));
}

TEST_F(CopyToErrorQueueTest, OlderCopyIsReplacedAsAWhole) {
    // A longer, older copy is planted first; if it were overwritten in place, its trailing 500 z
    // bytes would survive past kMessage.
    WriteFile(queueDir_ + "0000ABCD.ERR", std::string(kMessage) + std::string(500, 'z'));
    platform::FileClaim claim = Claim();
    ASSERT_EQ(CopyToErrorQueue(claim.Fd(), queuePath_), ErrorCopyResult::kWritten);
    EXPECT_EQ(ReadFile(queueDir_ + "0000ABCD.ERR"), kMessage);
}

TEST_F(CopyToErrorQueueTest, RetainDaysZeroMakesNoCopy) {
    home_.SetIni("[SMSGW]\r\nErrorQRetainDays=0\r\n");
    platform::FileClaim claim = Claim();
    // With retention off, the copy is skipped and reported as kNotWanted, and no file of any kind
    // is created.
    EXPECT_EQ(CopyToErrorQueue(claim.Fd(), queuePath_), ErrorCopyResult::kNotWanted);
    EXPECT_EQ(AllEntries(queueDir_), (std::vector<std::string>{"0000ABCD.req"}));
}

TEST_F(CopyToErrorQueueTest, GivingUpCopiesThenDeletes) {
    platform::FileClaim claim = Claim();
    ASSERT_TRUE(claim.Valid());
    EXPECT_EQ(GiveUpQueueFile(claim), ErrorCopyResult::kWritten);
    // GiveUpQueueFile takes the claim by reference and leaves it invalid once the queue file is
    // deleted.
    EXPECT_FALSE(claim.Valid());
    EXPECT_FALSE(Exists(queuePath_));
    EXPECT_EQ(ReadFile(queueDir_ + "0000ABCD.ERR"), kMessage);
}

TEST_F(CopyToErrorQueueTest, GivingUpWithoutCopiesStillDeletes) {
    home_.SetIni("[SMSGW]\r\nErrorQRetainDays=0\r\n");
    platform::FileClaim claim = Claim();
    EXPECT_EQ(GiveUpQueueFile(claim), ErrorCopyResult::kNotWanted);
    EXPECT_TRUE(AllEntries(queueDir_).empty());
}

TEST_F(CopyToErrorQueueTest, FileAlreadyNamedLikeACopyIsNotOverwrittenByItsOwnCopy) {
    const std::string path = queueDir_ + "SPOOL.err";
    WriteFile(path, std::string(kMessage) + kBookkeeping);
    platform::FileClaim claim = platform::ClaimFile(path, O_RDWR);
    ASSERT_TRUE(claim.Valid());
    // The copy's name would differ from this file's only in letter case, and the test expects the
    // copy to be refused with the source left unchanged.
    EXPECT_EQ(CopyToErrorQueue(claim.Fd(), path), ErrorCopyResult::kFailed);
    EXPECT_EQ(ReadFile(path), std::string(kMessage) + kBookkeeping);
    // Giving it up still deletes it: the message is final either way.
    EXPECT_EQ(GiveUpQueueFile(claim), ErrorCopyResult::kFailed);
    EXPECT_FALSE(Exists(path));
}

TEST_F(CopyToErrorQueueTest, UnwritableCopyLeavesNothingAndFailsCleanly) {
    // The copy's directory does not exist: the copy fails, nothing is created anywhere.
    platform::FileClaim claim = Claim();
    // The descriptor still names the real queue file; only the target path points into a directory
    // that does not exist.
    EXPECT_EQ(CopyToErrorQueue(claim.Fd(), home_ / "missing/0000ABCD.req"),
              ErrorCopyResult::kFailed);
    EXPECT_FALSE(Exists(home_ / "missing"));
    EXPECT_EQ(AllEntries(queueDir_), (std::vector<std::string>{"0000ABCD.req"}));
}

TEST_F(CopyToErrorQueueTest, GivingUpAnInvalidClaimDoesNothing) {
    // A default-constructed claim is invalid, so giving it up reports kFailed and touches no file.
    platform::FileClaim none;
    EXPECT_EQ(GiveUpQueueFile(none), ErrorCopyResult::kFailed);
    EXPECT_TRUE(Exists(queuePath_));
}

}  // namespace
}  // namespace msgrelay
