// The two GSM text helpers that acctstore exports for the gateway and libpdulink.so: decoding
// packed 7-bit data that follows a user data header, and encoding a text with a national
// language's shift tables. Both are thin wrappers over the textcodec library.
#include <cstring>
#include <string>
#include <string_view>

#include "acctstore/acctstore.h"
#include "textcodec/text_codec.h"

namespace msgrelay::acctstore {
namespace {

// The highest identifier with tables (Urdu).
constexpr int kLastTableId = static_cast<int>(textcodec::NationalLanguage::kUrdu);

// Copies `text` cut to size - 1 bytes, moved back to the start of a UTF-8 sequence so a cut
// never leaves half a character behind.
void CopyCutUtf8(std::string_view text, char* out, unsigned size) {
    std::size_t count = text.size();
    if (count >= size) {
        count = size - 1;
        while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) {
            --count;
        }
    }
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

}  // namespace
}  // namespace msgrelay::acctstore

using msgrelay::acctstore::CopyCutUtf8;
using msgrelay::acctstore::kLastTableId;
namespace textcodec = msgrelay::textcodec;

extern "C" {

int GSM7ToUTF8String(const char* udhHex, const char* packedHex, char* out, unsigned outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    out[0] = '\0';
    if (packedHex == nullptr) {
        return 0;
    }
    const std::size_t udhOctets = udhHex == nullptr ? 0 : std::strlen(udhHex) / 2;
    const auto septets = textcodec::UnpackSeptetsHex(packedHex, static_cast<unsigned>(udhOctets));
    if (!septets) {
        return 0;
    }
    CopyCutUtf8(textcodec::GsmToUtf8(*septets), out, outSize);
    return 1;
}

int UTF8ToShiftTableString(int tableId, const char* utf8, char* septetsOut, unsigned* inOutLength) {
    if (inOutLength == nullptr) {
        return 0;
    }
    const unsigned capacity = *inOutLength;
    *inOutLength = 0;
    if (utf8 == nullptr || septetsOut == nullptr || tableId < 0 || tableId > kLastTableId) {
        return 0;
    }
    const textcodec::ShiftTableEncoding encoding =
        textcodec::Utf8ToShiftTableSeptets(static_cast<textcodec::NationalLanguage>(tableId), utf8);
    if (!encoding.encodable || encoding.septets.size() > capacity) {
        return 0;
    }
    std::memcpy(septetsOut, encoding.septets.data(), encoding.septets.size());
    *inOutLength = static_cast<unsigned>(encoding.septets.size());
    int result = 0;
    if (encoding.lockingShift) {
        result |= ACCT_SHIFT_LOCKING_TABLE;
    }
    if (encoding.singleShift) {
        result |= ACCT_SHIFT_SINGLE_TABLE;
    }
    return result != 0 ? result : ACCT_SHIFT_NO_TABLE;
}

}  // extern "C"
