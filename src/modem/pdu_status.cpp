// What a status report's status octet means, and the keys that find the reported message.
#include <cstdio>

#include "modem/pdu_codec.h"

namespace msgrelay::modem {
namespace {

struct StatusRow {
    uint8_t status;
    const char* text;
};

// The status values with their own text. Values missing from the table fall back by range in
// StatusText.
constexpr StatusRow kStatusTexts[] = {
    {0x00, "(Delivered)"},
    {0x01, "(Forwarded: Delivery unconfirmed)"},
    {0x02, "(Forwarded: Message replaced)"},
    {0x20, "(Temp Error: Network Congestion)"},
    {0x21, "(Temp Error: Recipient Busy)"},
    {0x22, "(Temp Error: Recip No Response)"},
    {0x23, "(Temp Error: Service Rejected)"},
    {0x24, "(Temp Error: QoS not available)"},
    {0x25, "(Temp Error: Error at receipient)"},
    {0x40, "(Error: Remote Procedure Error)"},
    {0x41, "(Error: Incompatible Destination)"},
    {0x42, "(Error: Message rejected)"},
    {0x43, "(Error: Not obtainable)"},
    {0x44, "(Error: QoS not available)"},
    {0x45, "(Error: No interworking avail)"},
    {0x46, "(Error: Message Expired)"},
    {0x47, "(Error: Message del by sender)"},
    {0x48, "(Error: Message deleted by admin)"},
    {0x49, "(Error: Message does not exist)"},
    {0x60, "(Error: Network Congestion)"},
    {0x61, "(Error: Recipient Busy)"},
    {0x62, "(Error: Recipient Not Responding)"},
    {0x63, "(Error: Service Rejected)"},
    {0x64, "(Error: QoS not available)"},
    {0x65, "(Error: Error at receipient)"},
};

// A recipient of 8 characters or fewer is used whole, '+' included.
std::string LastEight(std::string_view recipient) {
    return std::string(recipient.size() > 8 ? recipient.substr(recipient.size() - 8) : recipient);
}

}  // namespace

const char* StatusText(uint8_t status) {
    for (const StatusRow& row : kStatusTexts) {
        if (row.status == status) {
            return row.text;
        }
    }
    // Unlisted codes from 0x26 to 0x3F count as temporary. Any other unlisted value, such as 0x03
    // or 0x4A, gets the generic error text.
    if (status >= 0x26 && status <= 0x3F) {
        return "(Temp Error: Unknown error)";
    }
    return "(Error: Message not Delivered)";
}

// The outcome depends only on ranges: 0x00 to 0x02 are delivered, 0x20 to 0x3F are temporary, and
// everything else fails, including 0x60 to 0x65.
ReportOutcome StatusOutcome(uint8_t status) {
    if (status <= 0x02) {
        return ReportOutcome::kDelivered;
    }
    if (status >= 0x20 && status <= 0x3F) {
        return ReportOutcome::kTemporary;
    }
    return ReportOutcome::kFailed;
}

std::string TimestampReceiptKey(const PduTimestamp& scts, std::string_view recipient) {
    // Seven two-digit fields, the '-' and the terminator need 16 bytes. For example, 26-03-15
    // 10:05:30 with zone 4 and recipient "+123456789012" give "1A030F0A051E04-56789012".
    char key[32];
    std::snprintf(key, sizeof key, "%02X%02X%02X%02X%02X%02X%02X-", scts.year, scts.month, scts.day,
                  scts.hour, scts.minute, scts.second, scts.zoneField);
    return key + LastEight(recipient);
}

std::string ReferenceReceiptKey(uint8_t reference, std::string_view recipient) {
    // "%02X-" takes 3 characters plus the terminator.
    char key[8];
    std::snprintf(key, sizeof key, "%02X-", reference);
    return key + LastEight(recipient);
}

}  // namespace msgrelay::modem
