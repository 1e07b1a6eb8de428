/*
 * Decides whether an open queue file can be sent. It measures the file against a size limit, reads
 * it fully with positioned reads, parses it, and names the first problem in an error text. The
 * result's state and reason come from three places: fstat, the size checks and UnsendableReason
 * applied to ParseSmsMessage's shape.
 */
#include "store/queue_file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_io.h"
#include "core/settings.h"

namespace msgrelay {
namespace {

std::string ErrorText(const char* what, int error) {
    char text[160];
    // snprintf cuts anything past 159 characters.
    std::snprintf(text, sizeof text, "Error:  Queue file cannot be %s (error %d, %s)", what, error,
                  strerror(error));
    return text;
}

}  // namespace

// The checks run in a fixed order and only the first failure is reported; an empty string means no
// problem was found.
std::string UnsendableReason(const SmsFileShape& shape, const SmsMessage& message) {
    if (shape.ctrlZ) {
        return "Error:  Queue file was emptied (Ctrl-Z)";
    }
    if (shape.blank) {
        return "Error:  Queue file is empty";
    }
    if (!shape.hasSection) {
        return "Error:  Queue file has no [SMS] or [SMS-IN] section";
    }
    if (!shape.hasKeyLine) {
        return "Error:  Queue file has no key=value line";
    }
    if (message.recipient.empty()) {
        return "Error:  Queue file has no recipient (PhoneNumber)";
    }
    if (!shape.hasContentKey) {
        return "Error:  Queue file has neither a Data nor a UDH key";
    }
    if (!shape.retryCountInRange) {
        return "Error:  Queue file has a RetryCount out of range";
    }
    return {};
}

QueueFileCheck LoadQueueFileForSending(int fd, SmsMessage* message, uint64_t maxSize) {
    *message = SmsMessage{};
    QueueFileCheck check;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        check.state = QueueFileState::kUnreadable;
        check.reason = ErrorText("measured", errno);
        return check;
    }
    // A maxSize of 0 means the MaxQueueFileSize setting.
    if (maxSize == 0) {
        maxSize = Settings()->maxQueueFileSize;
    }
    // A negative st_size is treated as 0.
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > maxSize) {
        check.state = QueueFileState::kTooLarge;
        char text[160];
        std::snprintf(text, sizeof text,
                      "Error:  Queue file of %llu bytes is larger than MaxQueueFileSize (%llu)",
                      static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(maxSize));
        check.reason = text;
        return check;
    }
    // One byte more than measured shows a file that grew meanwhile past the limit.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    size_t done = 0;
    // Reads until end of file or until the buffer is full. With a limit of 100 and 100 bytes
    // measured, a file that has since grown fills all 101 bytes, `done` becomes 101 and the file
    // is reported as too large.
    while (done < text.size()) {
        const ssize_t n = CallWithResourceRetry("LoadSMSMessage", [&] {
            return ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        });
        if (n < 0) {
            check.state = QueueFileState::kUnreadable;
            check.reason = ErrorText("read", errno);
            return check;
        }
        // A zero-length read is end of file, so a file that shrank after fstat gives shorter text.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done > maxSize) {
        check.state = QueueFileState::kTooLarge;
        check.reason = "Error:  Queue file is larger than MaxQueueFileSize";
        return check;
    }
    // The unused bytes of the buffer are dropped before parsing.
    text.resize(done);
    SmsFileShape shape;
    ParseSmsMessage(text, message, &shape);
    check.reason = UnsendableReason(shape, *message);
    // With an empty reason, the state stays as QueueFileCheck was constructed.
    if (!check.reason.empty()) {
        check.state = QueueFileState::kUnsendable;
    }
    return check;
}

}  // namespace msgrelay
