// SmsMessage, the in-memory form of a queue file, and LoadSMSMessage, the loader every route
// thread, retry and inbound path uses to read one.
//
// A queue file is INI-form text with CR LF lines: "[SMS]" (outbound) or "[SMS-IN]" (inbound),
// one "key=value" line per field, and optionally, last, "[ErrorDetail]" with the retry
// bookkeeping. Keys match by prefix without regard to case, unknown keys are ignored and a
// repeated key overwrites the earlier value. A value ends at the first control character (TAB
// included) and is never trimmed; values longer than their field keeps are cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/store_time.h"

namespace msgrelay {

// Bits of SmsMessage::flags.
inline constexpr uint32_t kSmsReplyRequested = 0x01;
inline constexpr uint32_t kSmsReceiptRequested = 0x02;
inline constexpr uint32_t kSmsIsReceipt = 0x04;  // any of the three outcome bits below
inline constexpr uint32_t kSmsReceiptDelivered = 0x08;
inline constexpr uint32_t kSmsReceiptIntransit = 0x10;
inline constexpr uint32_t kSmsReceiptFailed = 0x20;
inline constexpr uint32_t kSmsNonDelReceiptRequested = 0x40;

// The data coding a file without a "dcs" key gets when its text needs UCS-2.
inline constexpr uint8_t kDcsUcs2 = 0x08;

// The longest value each field keeps; longer values are cut when loaded.
namespace sms_kept {
inline constexpr size_t kSubmittedBy = 499;
inline constexpr size_t kSubmitUser = 249;
inline constexpr size_t kAddress = 149;  // Sender, PhoneNumber
inline constexpr size_t kData = 8191;
inline constexpr size_t kUdh = 499;
inline constexpr size_t kReceiptMessageId = 149;
inline constexpr size_t kServiceType = 99;
inline constexpr size_t kValidity = 49;
inline constexpr size_t kSmppOptions = 499;
inline constexpr size_t kSmscRoute = 99;
inline constexpr size_t kLocalUser = 99;
inline constexpr size_t kModemName = 149;  // also the route display name
inline constexpr size_t kReceivedSmsc = 49;
inline constexpr size_t kScts = 99;
inline constexpr size_t kBillingInfo = 49;
inline constexpr size_t kAcctInfo = 99;
}  // namespace sms_kept

struct SmsMessage {
    std::string recipient;         // PhoneNumber
    std::string sender;            // Sender
    std::string data;              // Data, unescaped; hex octets when `binary`
    std::string udh;               // udh, hex
    std::string submittedBy;       // SubmittedBy
    std::string submitUser;        // SubmitUser
    std::string serviceType;       // ServiceType
    std::string localUser;         // RouteToLocalUser, or SMSCRoute=localuser:<name>
    std::string smppOptions;       // SMPPOptions
    std::string smscRoute;         // SMSCRoute
    std::string modemName;         // ModemName: the route id the message is bound to
    std::string routeDisplayName;  // RouteName of the modem name's route section, or the name
    std::string receivedSmsc;      // ReceivedSMSC
    std::string validity;          // Validity
    std::string billingInfo;       // BillingInfo
    std::string acctInfo;          // AcctInfo
    std::string scts;              // SCTS
    std::string receiptMessageId;  // ReceiptMessageId
    uint8_t pid = 0;
    uint8_t dcs = 0;
    bool binary = false;
    bool recombine = false;           // RecombineFlag
    bool duplicateForTwoWay = false;  // DuplicateMessageFor2Way
    uint32_t flags = 0;               // kSms* bits

    // [ErrorDetail]. Times stay unset (year 0) when their key is absent.
    uint32_t retryCount = 0;
    SmsDateTime lastRetryTime;
    SmsDateTime firstAttemptTime;

    bool operator==(const SmsMessage&) const = default;
};

// What the loader saw besides the values: enough to tell a file that can never be sent from a
// message whose fields merely happen to be empty.
struct SmsFileShape {
    bool blank = true;              // nothing but blanks and control characters (or nothing)
    bool ctrlZ = false;             // the first non-blank character is Ctrl-Z: an emptied file
    bool hasSection = false;        // an [SMS] or [SMS-IN] section line
    bool hasKeyLine = false;        // a line of that section holds an "="
    bool hasContentKey = false;     // a Data or UDH key, even with an empty value
    bool retryCountInRange = true;  // [ErrorDetail] RetryCount absent, or 0 to kMaxRetryCount

    bool operator==(const SmsFileShape&) const = default;
};

// The largest RetryCount a queue file may carry. The gateway adds one per failed attempt, so a
// larger (or negative, or non-decimal) value was not written by it, and would put the next
// attempt decades away.
inline constexpr uint32_t kMaxRetryCount = 1000000;

// Reads the queue file open on `fd` from its current position into `*message` (cleared first).
// When the file cannot be measured or read, or is larger than `maxSize` bytes (it is then not
// read at all), the record holds the recipient "ERROR" and the SMSC route "ErrorLoadMessage"
// and the debug log says why ("Error %u from GetFileSize", "Error %u from ReadFile" with errno,
// or "File of %llu bytes is larger than %llu"). A file whose first non-blank character is
// Ctrl-Z, or that has no [SMS] / [SMS-IN] section, gives an empty record. `maxSize` 0 takes
// [SMSGW] MaxQueueFileSize.
void LoadSMSMessage(int fd, SmsMessage* message, uint64_t maxSize = 0);

// The parsing half of LoadSMSMessage, for text already in memory. With `shape`, also says what
// the text looked like.
void ParseSmsMessage(std::string_view text, SmsMessage* message, SmsFileShape* shape = nullptr);

}  // namespace msgrelay
