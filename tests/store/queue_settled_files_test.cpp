// Files the gateway finished with but could not delete: remembered by identity across a restart
// (FINISHED.DAT), deleted at the first look once their directory allows it, and forgotten when
// a new file takes the name.
#include "store/settled_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/gateway_home.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::GatewayHome;
using testing::ReadFile;
using testing::WriteFile;

class SettledFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettledQueueFilesForTesting(); }
    void TearDown() override { ResetSettledQueueFilesForTesting(); }

    // FINISHED.DAT as an earlier run leaves it, naming `path` with its identity now.
    void ListAsFinished(const std::string& path) {
        const std::optional<QueueFileIdentity> id = IdentityOfPath(path);
        ASSERT_TRUE(id.has_value());
        char line[512];
        std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %s\r\n",
                      id->device, id->inode, id->size, id->modifiedNs, path.c_str());
        WriteFile(home_ / "FINISHED.DAT", line);
    }

    GatewayHome home_{"[SMSGW]\r\n"};
};

// The earlier run could not delete it; now the directory lets go, and the file is deleted at
// the first look instead of being claimed and sent again.
TEST_F(SettledFilesTest, AFileFinishedByAnEarlierRunIsDeletedNotTakenUp) {
    const std::string path = home_ / "Q/M0000001.req";
    WriteFile(path, "[SMS]\r\nPhoneNumber=1\r\nData=sent before the restart\r\n");
    ListAsFinished(path);
    EXPECT_TRUE(IsSettledQueueFile(path));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(home_ / "FINISHED.DAT"));  // nothing left to remember
    EXPECT_FALSE(IsSettledQueueFile(path));
}

// A new message written under the name of a finished one is a new message.
TEST_F(SettledFilesTest, ANewFileUnderTheSameNameIsNotSettled) {
    const std::string path = home_ / "Q/M0000001.req";
    WriteFile(path, "[SMS]\r\nPhoneNumber=1\r\nData=the old one\r\n");
    ListAsFinished(path);
    const std::string fresh = home_ / "Q/.M0000001.req";
    WriteFile(fresh, "[SMS]\r\nPhoneNumber=1\r\nData=a new one\r\n");
    std::filesystem::rename(fresh, path);
    EXPECT_FALSE(IsSettledQueueFile(path));
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(home_ / "FINISHED.DAT"));
}

// An unprocessable file is skipped until it changes, also in its status (a chmod).
TEST_F(SettledFilesTest, AnUnprocessableFileIsSkippedUntilItsStatusChanges) {
    const std::string path = home_ / "Q/M0000002.req";
    WriteFile(path, "[SMS]\r\n");
    EXPECT_TRUE(RememberUnprocessable(path, "cannot be opened", "Test"));
    EXPECT_FALSE(RememberUnprocessable(path, "cannot be opened", "Test"));
    EXPECT_TRUE(IsSettledQueueFile(path));
    EXPECT_TRUE(IsSettledQueueFile(path));
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(home_ / "FINISHED.DAT"));  // not kept across a restart
    // The file system keeps coarse time stamps: change the mode until the status-change time
    // has moved on.
    const int64_t before = IdentityOfPath(path)->changedNs;
    mode_t mode = 0600;
    ASSERT_TRUE(testing::WaitFor([&] {
        mode ^= 0040;
        return chmod(path.c_str(), mode) == 0 && IdentityOfPath(path)->changedNs != before;
    }));
    EXPECT_FALSE(IsSettledQueueFile(path));
}

}  // namespace
}  // namespace msgrelay
