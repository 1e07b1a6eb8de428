#include "routing/links/ucp/ucp_content.h"

#include <optional>

#include "textcodec/text_codec.h"

namespace msgrelay::routing::ucp_link {
namespace {

// The data coding names the GSM default alphabet: the general group with alphabet bits 00
// (0x02 excepted, SMPP's 8-bit value), or the 0xF0 group with its 8-bit bit clear.
bool IsSevenBit(int dcs) {
    if (dcs < 0x40) {
        return ((dcs >> 2) & 0x03) == 0 && dcs != 0x02;
    }
    return dcs >= 0xF0 && dcs <= 0xFF && (dcs & 0x04) == 0;
}

bool IsUcs2(int dcs) {
    return (dcs < 0x40 && ((dcs >> 2) & 0x03) == 0x02) || dcs == 0x48 ||
           (dcs >= 0xE0 && dcs <= 0xEF);
}

}  // namespace

UcpContent SubmitContent(const SmsMessage& m) {
    UcpContent content{m.data, m.dcs, m.binary};
    if (!m.binary) {
        if (!IsUcs2(m.dcs) && IsSevenBit(m.dcs) && textcodec::RequiresUnicode(m.data)) {
            content.dataCoding = kDcsUcs2;
        }
        return content;
    }
    if (IsSevenBit(m.dcs)) {
        const unsigned udhOctets = static_cast<unsigned>(m.udh.size() / 2);
        if (const std::optional<std::string> septets =
                textcodec::UnpackSeptetsHex(m.data, udhOctets)) {
            content.message = textcodec::GsmToUtf8(*septets);
            content.binary = false;
        }
    }
    return content;
}

}  // namespace msgrelay::routing::ucp_link
