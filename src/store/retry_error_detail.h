// The [ErrorDetail] section of a queue file: retry bookkeeping written after a failed attempt.
//
// A queue file is the message ([SMS] and its keys) followed by at most one [ErrorDetail]
// section:
//     [ErrorDetail]
//     RetryCount=<failed attempts so far>
//     LastRetryTime=<local time, 14 digits>
//     LastErrorInfo=<error text> -- <route>
// each line ended by CR LF. After every failure the section is rewritten in place: the bytes
// before the first "[ErrorDetail]" line are never written again, the new section goes where the
// old one began and the file is cut after it. So the file always holds exactly one section, and
// a crash in the middle of an update can damage only the bookkeeping, never the message. The
// new section is written before the cut, so a crash between the two leaves the new count (and
// at worst a tail of the old section's last line, which reads as no key).
//
// Values from outside (the SMSC's error text, a route name) are escaped like every value of a
// queue file: CR and LF become the two characters "\r" and "\n", other control characters are
// dropped. An error text can therefore never add a key or a section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_time.h"

namespace msgrelay {

// Offset of the first line of `content` that starts with "[ErrorDetail]" (ignoring case), or
// npos. A line starts at the beginning of the content or after a CR or LF.
size_t FindErrorDetailSection(std::string_view content);

// The message part of a queue file: everything before its [ErrorDetail] section.
std::string_view MessagePart(std::string_view content);

// The section exactly as written, "[ErrorDetail]\r\n" first.
std::string FormatErrorDetail(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                              std::string_view errorText, std::string_view route);

// The whole content of an open file, read from its start without moving its file position.
// nullopt when it cannot be read.
std::optional<std::string> ReadWholeOpenFile(int fd);

// Rewrites the [ErrorDetail] section of the claimed queue file `fd` (opened for reading and
// writing, not in append mode) with `retryCount` (the new count of failed attempts),
// `lastRetryTime` and "errorText -- route". A file without a section gets one appended, after a
// CR LF when its last line lacks one. The file position is not used. True on success; on failure
// the message part is untouched.
bool RecordFailedAttempt(int fd, uint32_t retryCount, std::string_view errorText,
                         std::string_view route, const SmsDateTime& lastRetryTime);
// The same at the current local time.
bool RecordFailedAttempt(int fd, uint32_t retryCount, std::string_view errorText,
                         std::string_view route);

}  // namespace msgrelay
