// Whether a failed message is given up or tried again.
//
// A message is given up after a failure when
//  - the route's reject list (SMPPRejectErrorCodes of its section, else of [SMSGW]) lists the
//    result: the SMSC said plainly that it will never take this message;
//  - the queue file has outlived RetryMaxAge (IsTooOld);
//  - or the result is neither 0x58 (throttled) nor 0x14 (message queue full), and either the
//    file already counts RetryMaxAttempts failures or the result says the message itself is at
//    fault: 0x0A (invalid source address), 0x0B (invalid destination address), 0x66 (receiver
//    rejected the message).
// Throttling and a full queue are the SMSC's passing state, so they are retried until the age
// limit whatever the count says; a message otherwise gets at most RetryMaxAttempts + 1 attempts.
//
// Reject lists hold items separated by "," or ";", each without its surrounding blanks. SMPP
// items are hexadecimal with an optional "0x"; UCP and CIMD items are decimal. The item "All"
// (any case) matches every result except the link results -1, -2 and -3 (the connection was
// lost: the message itself may be fine) and, for SMPP, except 0x14 and 0x58. An empty list
// matches nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace msgrelay {

// SMPP command statuses that steer the decision.
inline constexpr int64_t kSmppStatusMessageQueueFull = 0x14;
inline constexpr int64_t kSmppStatusThrottled = 0x58;
inline constexpr int64_t kSmppStatusInvalidSource = 0x0A;
inline constexpr int64_t kSmppStatusInvalidDestination = 0x0B;
inline constexpr int64_t kSmppStatusReceiverRejected = 0x66;

enum class RejectListForm {
    kSmppHex,  // SMPPRejectErrorCodes
    kDecimal,  // UCPRejectErrorCodes, CIMDRejectErrorCodes
};

class RejectCodeList {
public:
    RejectCodeList() = default;
    static RejectCodeList Parse(std::string_view text, RejectListForm form);

    // True when the list makes `result` final. `result` is a link result: an SMSC status, or
    // -1, -2, -3 for a failed connect, a lost link, no response.
    bool Matches(int64_t result) const;

private:
    RejectListForm form_ = RejectListForm::kSmppHex;
    bool all_ = false;
    std::vector<uint32_t> codes_;  // items that are numbers in the list's form
};

// The SMPP reject list of `route` (its section, else [SMSGW]).
RejectCodeList SmppRejectCodes(std::string_view route);

// The decision above, with the lists and limits given: pure, for callers that keep them.
bool ShouldGiveUp(int64_t errorCode, uint32_t previousRetryCount, bool tooOld,
                  const RejectCodeList& rejectCodes, int64_t retryMaxAttempts);
// The same with the route's SMPPRejectErrorCodes and RetryMaxAttempts read now.
bool ShouldGiveUp(int64_t errorCode, uint32_t previousRetryCount, bool tooOld,
                  std::string_view route);

}  // namespace msgrelay
