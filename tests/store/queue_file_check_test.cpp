// Telling a queue file that can never be sent from a message, and loading a claimed file for
// sending: the size is judged before anything is read.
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

TEST(QueueFileCheckTest, EachKindOfUnsendableFileHasItsReason) {
    const std::string message = "[SMS]\r\nPhoneNumber=447700900001\r\nData=hi\r\n";
    // The limit on RetryCount shown here is 1000000 allowed and 1000001 refused. Negative,
    // non-numeric and more-than-32-bit values are refused as well.
    const struct {
        const char* name;
        std::string text;
        const char* reason;  // "" when the file is a message
    } cases[] = {
        {"a message", message, ""},
        {"an explicit empty Data is an empty message", "[SMS]\r\nPhoneNumber=1\r\nData=\r\n", ""},
        {"a binary message of a UDH alone", "[SMS-IN]\r\nPhoneNumber=1\r\nUDH=0605040B8423F0\r\n",
         ""},
        {"keys match without regard to case", "[sms]\r\nphonenumber=1\r\ndata=x\r\n", ""},
        {"a retry count the gateway wrote", message + "[ErrorDetail]\r\nRetryCount=1000000\r\n",
         ""},
        {"nothing at all", "", "Error:  Queue file is empty"},
        {"only blanks and line ends", " \r\n\t\r\n", "Error:  Queue file is empty"},
        {"a lone Ctrl-Z", "\x1A", "Error:  Queue file was emptied (Ctrl-Z)"},
        {"Ctrl-Z after blanks, before a message", "\r\n\x1A" + message,
         "Error:  Queue file was emptied (Ctrl-Z)"},
        {"no section", "PhoneNumber=1\r\nData=x\r\n",
         "Error:  Queue file has no [SMS] or [SMS-IN] section"},
        {"another section only", "[ErrorDetail]\r\nRetryCount=1\r\n",
         "Error:  Queue file has no [SMS] or [SMS-IN] section"},
        {"bytes that are no text", std::string("\x00\xff\x13[S\x00MS]", 9),
         "Error:  Queue file has no [SMS] or [SMS-IN] section"},
        {"no '=' anywhere", "[SMS]\r\nPhoneNumber 1\r\nData x\r\n",
         "Error:  Queue file has no key=value line"},
        {"no recipient", "[SMS]\r\nSender=1\r\nData=x\r\n",
         "Error:  Queue file has no recipient (PhoneNumber)"},
        {"an empty recipient", "[SMS]\r\nPhoneNumber=\r\nData=x\r\n",
         "Error:  Queue file has no recipient (PhoneNumber)"},
        {"a writer that used Text=", "[SMS]\r\nPhoneNumber=1\r\nText=x\r\n",
         "Error:  Queue file has neither a Data nor a UDH key"},
        {"Data only after the section ended", "[SMS]\r\nPhoneNumber=1\r\n[Other]\r\nData=x\r\n",
         "Error:  Queue file has neither a Data nor a UDH key"},
        {"a negative retry count", message + "[ErrorDetail]\r\nRetryCount=-1\r\n",
         "Error:  Queue file has a RetryCount out of range"},
        {"a retry count past the limit", message + "[ErrorDetail]\r\nRetryCount=1000001\r\n",
         "Error:  Queue file has a RetryCount out of range"},
        {"a retry count past 32 bits", message + "[ErrorDetail]\r\nRetryCount=4294967296\r\n",
         "Error:  Queue file has a RetryCount out of range"},
        {"a retry count that is no number", message + "[ErrorDetail]\r\nRetryCount=x\r\n",
         "Error:  Queue file has a RetryCount out of range"},
    };
    for (const auto& c : cases) {
        SmsMessage parsed;
        SmsFileShape shape;
        // Parsing fills both the record and a shape of the file, and UnsendableReason judges the
        // two together. An empty reason means the file is a message.
        ParseSmsMessage(c.text, &parsed, &shape);
        EXPECT_EQ(UnsendableReason(shape, parsed), c.reason) << c.name;
    }
}

TEST(QueueFileCheckTest, TheSizeIsJudgedBeforeAnythingIsRead) {
    // The limit is 100 bytes.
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
        // The text is padded with x to exactly c.size bytes. The head is 27 bytes, so 100 bytes
        // takes 73 x's.
        testing::WriteFile(path, head + std::string(c.size - head.size(), 'x'));
        platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        SmsMessage message;
        const QueueFileCheck check = LoadQueueFileForSending(fd.Get(), &message);
        // 100 bytes is sendable and 101 is too large, so the limit itself is allowed.
        EXPECT_EQ(check.state, c.state) << c.name << ": " << check.reason;
    }
    // A sparse file of 64 GiB is measured, not read.
    testing::WriteFile(path, "");
    // truncate extends the empty file to 64 << 30 = 68719476736 bytes without writing any data.
    ASSERT_EQ(truncate(path.c_str(), off_t{64} << 30), 0);
    platform::UniqueFd huge(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    SmsMessage message;
    const QueueFileCheck check = LoadQueueFileForSending(huge.Get(), &message);
    EXPECT_EQ(check.state, QueueFileState::kTooLarge);
    // The reason gives the measured size and the configured limit.
    EXPECT_EQ(check.reason,
              "Error:  Queue file of 68719476736 bytes is larger than MaxQueueFileSize (100)");
    // A descriptor that cannot be read says so.
    platform::UniqueFd writeOnly(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // The descriptor is write-only, and the file is cut to 10 bytes, within the limit. So the
    // failure can come only from reading.
    ASSERT_EQ(ftruncate(writeOnly.Get(), 10), 0);
    EXPECT_EQ(LoadQueueFileForSending(writeOnly.Get(), &message).state,
              QueueFileState::kUnreadable);
}

}  // namespace
}  // namespace msgrelay
