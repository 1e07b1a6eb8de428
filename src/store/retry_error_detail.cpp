/*
 * Finds, formats and rewrites the [ErrorDetail] section of a queue file through a raw descriptor,
 * using only positional reads, positional writes, fstat, fcntl and ftruncate, so the descriptor's
 * file position is never moved. RecordFailedAttempt reads the whole file with ReadWholeOpenFile,
 * locates the old section with FindErrorDetailSection, builds the new one with FormatErrorDetail,
 * writes it over the old section with WriteAllAt and then cuts the file after it. MessagePart uses
 * the same search to give the bytes before the section.
 */
#include "store/retry_error_detail.h"

#include "store/ini_form_writer.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/debug_log.h"
#include "core/file_io.h"

namespace msgrelay {
namespace {

constexpr std::string_view kSectionLine = "[ErrorDetail]";

// pwrite may write fewer bytes than asked, so the loop advances both the source and the file
// offset by what was written. A result of 0 or less counts as failure, so a write that makes no
// progress cannot spin forever.
bool WriteAllAt(int fd, std::string_view data, off_t offset) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = CallWithResourceRetry("RecordFailedAttempt", [&] {
            return ::pwrite(fd, data.data() + done, data.size() - done,
                            offset + static_cast<off_t>(done));
        });
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

size_t FindErrorDetailSection(std::string_view content) {
    // Only line starts are tested. Each pass jumps just past the next CR or LF, so a CR LF pair
    // yields an empty line start at the LF, which fails the test and moves on. For
    // "A\r\n[ErrorDetail]" the starts are 0, 2 and 3, and 3 is returned.
    for (size_t lineStart = 0; lineStart < content.size();) {
        // The length check keeps strncasecmp inside the content. Only the prefix must match, so
        // "[errordetail] x" also counts.
        if (content.size() - lineStart >= kSectionLine.size() &&
            strncasecmp(content.data() + lineStart, kSectionLine.data(), kSectionLine.size()) ==
                0) {
            return lineStart;
        }
        const size_t end = content.find_first_of("\r\n", lineStart);
        // The last line has no terminator; it has already been tested above.
        if (end == std::string_view::npos) {
            break;
        }
        lineStart = end + 1;
    }
    return std::string_view::npos;
}

std::string_view MessagePart(std::string_view content) {
    const size_t section = FindErrorDetailSection(content);
    return section == std::string_view::npos ? content : content.substr(0, section);
}

std::string FormatErrorDetail(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                              std::string_view errorText, std::string_view route) {
    IniFormWriter writer;
    writer.Section("ErrorDetail");
    writer.AddNumber("RetryCount", retryCount);
    writer.Add("LastRetryTime", FormatCompactTime(lastRetryTime));
    writer.Add("LastErrorInfo", std::string(errorText) + " -- " + std::string(route));
    return writer.Take();
}

// pread always reads from an explicit offset, starting at 0. The size from fstat is used only to
// reserve memory; the loop ends when pread returns 0, so the content read is what pread returns
// rather than what fstat reported.
std::optional<std::string> ReadWholeOpenFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    std::string content;
    if (st.st_size > 0) {
        content.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[8192];
    for (off_t offset = 0;;) {
        const ssize_t n = CallWithResourceRetry(
            "ReadWholeOpenFile", [&] { return ::pread(fd, buffer, sizeof buffer, offset); });
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        content.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
}

bool RecordFailedAttempt(int fd, uint32_t retryCount, std::string_view errorText,
                         std::string_view route, const SmsDateTime& lastRetryTime) {
    // A failing fcntl also ends here, before anything is read or written.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) {
        // Writes of an append-mode descriptor ignore their offset and would land after the old
        // section instead of replacing it.
        return false;
    }
    const std::optional<std::string> content = ReadWholeOpenFile(fd);
    if (!content) {
        DebugLogF("RecordFailedAttempt", "Error %d reading the queue file", errno);
        return false;
    }
    // The new section goes where the old one began. With a 100-byte file whose section starts at
    // 80, a 60-byte new section fills bytes 80 to 139 and the file is cut at 140.
    size_t start = FindErrorDetailSection(*content);
    std::string section = FormatErrorDetail(retryCount, lastRetryTime, errorText, route);
    if (start == std::string::npos) {
        // No section yet: append at the end. An empty file or one ending in LF gets no CR LF in
        // front.
        start = content->size();
        if (!content->empty() && content->back() != '\n') {
            section.insert(0, "\r\n");  // the section must begin a line of its own
        }
    }
    const auto offset = static_cast<off_t>(start);
    // The cut also removes whatever is left of a longer old section. For example, an old section
    // ending at 150 followed by a new one ending at 140 loses bytes 140 to 149.
    if (!WriteAllAt(fd, section, offset) ||
        ::ftruncate(fd, offset + static_cast<off_t>(section.size())) != 0) {
        DebugLogF("RecordFailedAttempt", "Error %d writing the [ErrorDetail] section", errno);
        return false;
    }
    return true;
}

// Stamps the attempt with LocalNow(), the local clock, as LastRetryTime.
bool RecordFailedAttempt(int fd, uint32_t retryCount, std::string_view errorText,
                         std::string_view route) {
    return RecordFailedAttempt(fd, retryCount, errorText, route, LocalNow());
}

}  // namespace msgrelay
