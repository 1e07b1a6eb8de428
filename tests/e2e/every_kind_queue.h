// The four kinds of queued message the UCP and CIMD route tests send to their SMSCs: GSM text
// with a sender, text beyond the GSM alphabet (UCS-2 on the wire), a 400-character GSM text that
// becomes three segments with their UDH, and binary data with a port UDH.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "routing/segment_writer.h"
#include "store/sms_message.h"
#include "support/test_support.h"

namespace msgrelay::testing {

struct EveryKindQueued {
    static constexpr char kGsmRecipient[] = "447700900001";
    static constexpr char kSender[] = "12345";
    static constexpr char kUcs2Recipient[] = "447700900002";
    static constexpr char kUcs2Hex[] = "041F04400438043204350442";  // "Привет" as UCS-2
    static constexpr char kDataRecipient[] = "447700900003";
    static constexpr char kDataUdh[] = "06050415811581";
    static constexpr char kDataHex[] = "DEADBEEF00";
    static constexpr char kLongRecipient[] = "447700900010";

    std::string gsmText;
    std::string longText;
    LongMessageWrite segments;       // the long text's three segment files
    std::vector<std::string> files;  // the three single messages' files

    // The UDH of segment `i` (0-based) of the long text.
    std::string SegmentUdh(size_t i) const {
        char udh[16];
        std::snprintf(udh, sizeof udh, "050003%02X03%02zX", segments.reference, i + 1);
        return udh;
    }
};

// Queues the four in the data directory `home` (ending in "/"): the segments through the gateway's
// own writer, the single messages through `queue` (name, body; the fixture's Queue) as
// "<prefix>0000001.req" to "<prefix>0000003.req".
inline EveryKindQueued QueueEveryKind(
    const std::string& home, const std::string& prefix, const std::string& gsmText,
    const std::function<std::string(const std::string&, const std::string&)>& queue) {
    EveryKindQueued queued;
    queued.gsmText = gsmText;
    // 153 characters per segment makes three.
    queued.longText = std::string(150, 'a') + std::string(150, 'b') + std::string(100, 'c');
    {
        const ScopedEnv env("MSGRELAY_HOME", home);
        LoadGlobalSettings();
        SmsMessage message;
        message.recipient = EveryKindQueued::kLongRecipient;
        message.data = queued.longText;
        queued.segments = SegmentLongMessage(home + "Q/", message, LongMessageKind::kGsmText);
    }
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
    queued.files.push_back(
        queue(prefix + "0000001.req", "[SMS]\r\nPhoneNumber=" + std::string(queued.kGsmRecipient) +
                                          "\r\nSender=" + queued.kSender + "\r\nData=" + gsmText +
                                          "\r\n"));
    queued.files.push_back(
        queue(prefix + "0000002.req", "[SMS]\r\nPhoneNumber=" + std::string(queued.kUcs2Recipient) +
                                          "\r\nData=" + russian + "\r\n"));
    queued.files.push_back(
        queue(prefix + "0000003.req", "[SMS]\r\nPhoneNumber=" + std::string(queued.kDataRecipient) +
                                          "\r\nBinary=Yes\r\nUDH=" + queued.kDataUdh +
                                          "\r\nDCS=4\r\nData=" + queued.kDataHex + "\r\n"));
    return queued;
}

}  // namespace msgrelay::testing
