/*
 * Turns a binary GSM 7-bit or UCS-2 payload into UTF-8 text in place, picking the decoder from the
 * dcs through ClassifyDcs and leaving the message binary whenever decoding fails or the alphabet
 * is neither.
 */
#include "inbound/payload_text.h"

#include <cstring>

#include "acctstore/acctstore.h"
#include "store/activity_log_format.h"
#include "store/activity_log_ucs2.h"
#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

// Size of the GSM decoder's output buffer; the text is cut at its first NUL afterwards.
constexpr size_t kGsmTextMax = 8192;

}  // namespace

void DecodeTextPayload(SmsMessage& message) {
    if (!message.binary) {
        return;
    }
    switch (ClassifyDcs(message.dcs)) {
        case DcsAlphabet::kGsmDefault: {
            std::string text(kGsmTextMax, '\0');
            // A zero return leaves the message binary and untouched; on success the buffer is
            // trimmed to its NUL-terminated length.
            if (GSM7ToUTF8String(message.udh.c_str(), message.data.c_str(), text.data(),
                                 static_cast<unsigned>(text.size())) != 0) {
                text.resize(std::strlen(text.c_str()));
                message.data = std::move(text);
                message.binary = false;
            }
            return;
        }
        case DcsAlphabet::kUcs2:
            // A UCS-2 hex string that cannot be decoded keeps the message binary.
            if (std::optional<std::string> text = Ucs2HexToUtf8(message.data)) {
                message.data = std::move(*text);
                message.binary = false;
            }
            return;
        case DcsAlphabet::kOther:
            return;
    }
}

}  // namespace msgrelay::inbound
