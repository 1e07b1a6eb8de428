/*
 * Decides whether a binary message goes to an HTTP SMSC as text, and decodes it to UTF-8 if so.
 * GSM 7-bit data is unpacked past the UDH and converted, and UCS-2 hex is converted directly.
 * Every other case keeps the message binary.
 */
#include "routing/links/http/http_text_form.h"

#include "store/activity_log_format.h"
#include "store/activity_log_ucs2.h"
#include "textcodec/text_codec.h"

namespace msgrelay::routing::http_link {

std::optional<std::string> BinaryAsText(const SmsMessage& message, bool longTextAsText,
                                        bool unicodeAsText) {
    if (!message.binary) {
        return std::nullopt;
    }
    const DcsAlphabet alphabet = ClassifyDcs(message.dcs);
    if (longTextAsText && alphabet == DcsAlphabet::kGsmDefault) {
        // The septets follow the UDH after its fill bits.
        const auto udhOctets = static_cast<unsigned>(message.udh.size() / 2);
        // The UDH is held as hex, two characters per octet, so a 12-character UDH gives 6 octets
        // as the offset the septets are unpacked from.
        const std::optional<std::string> septets =
            textcodec::UnpackSeptetsHex(message.data, udhOctets);
        // Data that fails to unpack yields nullopt, so the message is sent binary instead.
        return septets ? std::optional<std::string>(textcodec::GsmToUtf8(*septets)) : std::nullopt;
    }
    if (unicodeAsText && alphabet == DcsAlphabet::kUcs2 &&
        (message.udh.empty() || longTextAsText)) {
        return Ucs2HexToUtf8(message.data);
    }
    return std::nullopt;
}

}  // namespace msgrelay::routing::http_link
