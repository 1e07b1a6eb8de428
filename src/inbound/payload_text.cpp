#include "inbound/payload_text.h"

#include <cstring>

#include "acctstore/acctstore.h"
#include "store/activity_log_format.h"
#include "textcodec/text_codec.h"

namespace msgrelay::inbound {
namespace {

constexpr size_t kGsmTextMax = 8192;

}  // namespace

std::optional<std::string> Ucs2HexToUtf8(std::string_view hex) {
    if (hex.size() % 4 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(hex.size() / 4);
    for (size_t at = 0; at < hex.size(); at += 4) {
        unsigned unit = 0;
        for (size_t i = 0; i < 4; ++i) {
            const int digit = textcodec::HexDigitValue(hex[at + i]);
            if (digit < 0) {
                return std::nullopt;
            }
            unit = unit << 4 | static_cast<unsigned>(digit);
        }
        units.push_back(static_cast<char16_t>(unit));
    }
    return textcodec::Ucs2ToUtf8(units);
}

void DecodeTextPayload(SmsMessage& message) {
    if (!message.binary) {
        return;
    }
    switch (ClassifyDcs(message.dcs)) {
        case DcsAlphabet::kGsmDefault: {
            std::string text(kGsmTextMax, '\0');
            if (GSM7ToUTF8String(message.udh.c_str(), message.data.c_str(), text.data(),
                                 static_cast<unsigned>(text.size())) != 0) {
                text.resize(std::strlen(text.c_str()));
                message.data = std::move(text);
                message.binary = false;
            }
            return;
        }
        case DcsAlphabet::kUcs2:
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
