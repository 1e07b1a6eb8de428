// Loading a claimed file for sending: the size is judged before anything is read.
#include "store/queue_file_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/gateway_home.h"
#include "platform/unique_fd.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;

TEST(QueueFileCheckTest, TheSizeIsJudgedBeforeAnythingIsRead) {
    GatewayHome home("[SMSGW]\r\nMaxQueueFileSize=100\r\n");
    const std::string path = home / "m.req";
    const struct {
        const char* name;
        size_t size;
        QueueFileState state;
    } cases[] = {
        {"at the limit", 100, QueueFileState::kSendable},
        {"one byte more", 101, QueueFileState::kTooLarge},
    };
    for (const auto& c : cases) {
        const std::string head = "[SMS]\r\nPhoneNumber=1\r\nData=";
        testing::WriteFile(path, head + std::string(c.size - head.size(), 'x'));
        platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        SmsMessage message;
        const QueueFileCheck check = LoadQueueFileForSending(fd.Get(), &message);
        EXPECT_EQ(check.state, c.state) << c.name << ": " << check.reason;
    }
    // A sparse file of 64 GiB is measured, not read.
    testing::WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), off_t{64} << 30), 0);
    platform::UniqueFd huge(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    SmsMessage message;
    const QueueFileCheck check = LoadQueueFileForSending(huge.Get(), &message);
    EXPECT_EQ(check.state, QueueFileState::kTooLarge);
    EXPECT_EQ(check.reason,
              "Error:  Queue file of 68719476736 bytes is larger than MaxQueueFileSize (100)");
    // A descriptor that cannot be read says so.
    platform::UniqueFd writeOnly(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(ftruncate(writeOnly.Get(), 10), 0);
    EXPECT_EQ(LoadQueueFileForSending(writeOnly.Get(), &message).state,
              QueueFileState::kUnreadable);
}

}  // namespace
}  // namespace msgrelay
