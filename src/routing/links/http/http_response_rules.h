// How an HTTP SMSC route reads the answer to one message: the status, the route's
// ParseFailure and ParseSuccess texts, and the SMSC's message id after MessageIDResponsePrefix.
// Pure functions over plain data.
//
// Result codes. A route thread hands every failure to the retry rules as a number, and those
// rules give some SMPP statuses a meaning of their own (0x14 and 0x58: the SMSC is busy, retried
// whatever the count; 0x0A, 0x0B, 0x66: the message itself is refused, given up at once). An
// HTTP status is therefore never passed as it stands: it is moved above every SMPP status
// (kHttpStatusResultBase + status), so a web server's 500 is an ordinary retried failure. A
// route can still list such a code in SMPPRejectErrorCodes (hexadecimal: 101F4 for a 500) to
// make it final. Connection failures are the link results every link uses (-1, -3).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::routing::http_link {

inline constexpr int kHttpStatusResultBase = 0x10000;
// A 2xx answer whose body says the message failed (ParseFailure, or no ParseSuccess text).
inline constexpr int kHttpRefusedResult = 0x20000;

// The most of an SMSC message id that is kept.
inline constexpr size_t kMaxSmscMessageId = 149;

struct ResponseRules {
    std::vector<std::string> parseFailure;  // any of these in the body: failed, finally
    std::vector<std::string> parseSuccess;  // when any are set, one must be in the body
    std::string messageIdPrefix = "MessageID=";
};

struct ResponseVerdict {
    int result = 0;             // 0: the SMSC took the message
    bool final = false;         // the failure is not retried
    std::string errorText;      // "HTTPSMSC:  ..." for a failure
    std::string smscMessageId;  // after the prefix, when the body had one
};

// The verdict on a response with `status` and `body`.
ResponseVerdict EvaluateResponse(int status, std::string_view body, const ResponseRules& rules);

// The id after `prefix` (found without regard to case) in `body`: blanks skipped, ended by a
// character below "!", "<" or ">", at most kMaxSmscMessageId characters, trailing ".", "," and
// ";" dropped. Empty when the prefix is not there (or the prefix is empty).
std::string ExtractMessageId(std::string_view body, std::string_view prefix);

}  // namespace msgrelay::routing::http_link
