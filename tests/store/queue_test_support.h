// Helpers shared by the queue-file tests: readable records in failure messages, the seed file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "store/sms_message.h"
#include "support/test_support.h"

namespace msgrelay {

// gtest calls these overloads when printing values in failed EXPECT_EQ checks, so times and whole
// records appear as readable text instead of raw bytes.
inline void PrintTo(const SmsDateTime& t, std::ostream* os) {
    *os << FormatCompactTime(t);
}

// pid and dcs go through int{} so they print as numbers rather than as characters.
inline void PrintTo(const SmsMessage& m, std::ostream* os) {
    *os << "{recipient=" << m.recipient << " sender=" << m.sender << " data=" << m.data
        << " udh=" << m.udh << " submittedBy=" << m.submittedBy << " submitUser=" << m.submitUser
        << " serviceType=" << m.serviceType << " localUser=" << m.localUser
        << " smppOptions=" << m.smppOptions << " smscRoute=" << m.smscRoute
        << " modemName=" << m.modemName << " routeDisplayName=" << m.routeDisplayName
        << " receivedSmsc=" << m.receivedSmsc << " validity=" << m.validity
        << " billingInfo=" << m.billingInfo << " acctInfo=" << m.acctInfo << " scts=" << m.scts
        << " receiptMessageId=" << m.receiptMessageId << " pid=" << int{m.pid}
        << " dcs=" << int{m.dcs} << " binary=" << m.binary << " recombine=" << m.recombine
        << " duplicate=" << m.duplicateForTwoWay << " flags=" << m.flags
        << " retryCount=" << m.retryCount << " lastRetry=" << FormatCompactTime(m.lastRetryTime)
        << " firstAttempt=" << FormatCompactTime(m.firstAttemptTime) << "}";
}

namespace testing {

// The value a UID.DAT holds (4 bytes, little-endian), or nullopt when missing or short.
inline std::optional<uint32_t> ReadSeed(const std::string& path) {
    // A missing file or one shorter than 4 bytes gives nullopt, and any bytes after the fourth are
    // ignored.
    const auto content = ReadFile(path);
    if (!content || content->size() < 4) {
        return std::nullopt;
    }
    // Reading through unsigned char keeps bytes of 0x80 and above from sign-extending before the
    // shift. For example, bytes 0x88 0x13 0x00 0x00 give 0x88 | 0x13 << 8 = 5000.
    const auto* b = reinterpret_cast<const unsigned char*>(content->data());
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// This is the inverse of ReadSeed, least significant byte first. 5000 becomes 0x88, 0x13, 0x00,
// 0x00, so ReadSeed of SeedBytes(v) returns v.
inline std::string SeedBytes(uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF),
                       static_cast<char>((value >> 24) & 0xFF)};
}

}  // namespace testing
}  // namespace msgrelay
