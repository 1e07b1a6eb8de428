/*
 * Turns a submission's text, hex data and UDH into the encoded content that is queued.
 * EncodeContent first requires the UDH to be hex digits. A binary request keeps hex octets as they
 * are, or converts text under a UDH to septets or UCS-2. Text that needs more than the GSM default
 * alphabet tries each configured national language shift table, and falls back to UCS-2. A table
 * that fits adds its shift information elements to the UDH through AppendUdhElements.
 */
#include "servers/submission/text_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textcodec/text_codec.h"

namespace msgrelay::submission {
namespace {

bool IsHexDigit(char c) {
    return textcodec::HexDigitValue(c) >= 0;
}

std::string Upper(std::string_view hex) {
    // Only a-f are changed. Other characters pass as they are.
    std::string upper(hex);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// The information elements of a national language shift: single shift (0x24) and locking
// shift (0x25), each one octet naming the language.
std::string ShiftElements(unsigned language, bool single, bool locking) {
    // Example: language 1 with single shift only gives "240101"; with both shifts it gives
    // "240101250101".
    char buffer[16];
    std::string elements;
    if (single) {
        snprintf(buffer, sizeof buffer, "2401%02X", language & 0xFF);
        elements += buffer;
    }
    if (locking) {
        snprintf(buffer, sizeof buffer, "2501%02X", language & 0xFF);
        elements += buffer;
    }
    return elements;
}

}  // namespace

bool IsHexOctets(std::string_view text) {
    // Empty or odd-length text is refused. "ABC" fails and "0a1B" passes.
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), IsHexDigit);
}

std::string AppendUdhElements(std::string_view udhHex, std::string_view elementsHex) {
    // The first octet of the existing UDH is its length, so it is dropped and the length
    // recounted. Example: "0605040B8423F0" plus "240101" gives 6 + 3 = 9 octets,
    // "0905040B8423F0240101". An empty UDH with "240101" gives "03240101".
    const std::string_view own = udhHex.size() >= 2 ? udhHex.substr(2) : std::string_view();
    const size_t octets = own.size() / 2 + elementsHex.size() / 2;
    char length[8];
    snprintf(length, sizeof length, "%02X", static_cast<unsigned>(octets & 0xFF));
    return std::string(length) + Upper(own) + Upper(elementsHex);
}

std::optional<EncodedContent> EncodeContent(const ContentRequest& request, std::string* error) {
    if (!request.udh.empty() && !std::all_of(request.udh.begin(), request.udh.end(), IsHexDigit)) {
        *error = std::string(kBadUdhText);
        return std::nullopt;
    }
    EncodedContent encoded;
    encoded.udh = Upper(request.udh);
    encoded.dcs = request.dcs;

    if (request.binary) {
        // Text takes precedence over data as the binary payload.
        const std::string& payload = request.text.empty() ? request.data : request.text;
        // An empty payload or whole hex octets are sent as binary, uppercased.
        if (payload.empty() || IsHexOctets(payload)) {
            encoded.kind = LongMessageKind::kBinary;
            encoded.content = Upper(payload);
            return encoded;
        }
        // Non-hex text is accepted as binary only under a UDH.
        if (request.udh.empty()) {
            *error = std::string(kBadBinaryText);
            return std::nullopt;
        }
        if (textcodec::RequiresUnicode(payload)) {
            encoded.kind = LongMessageKind::kUnicode;
            encoded.unicode = true;
            encoded.dcs = Ucs2Dcs(request.dcs);
            encoded.content = payload;
        } else {
            encoded.kind = LongMessageKind::kSeptets;
            encoded.content = textcodec::Utf8ToGsm(payload);
        }
        return encoded;
    }

    // Text within the GSM default alphabet is passed on unchanged as kGsmText.
    if (!textcodec::RequiresUnicode(request.text)) {
        encoded.kind = LongMessageKind::kGsmText;
        encoded.content = request.text;
        return encoded;
    }
    for (const unsigned language : request.shiftTables) {
        // Table numbers 0 and above 255 are skipped, since the shift element holds one octet.
        if (language == 0 || language > 255) {
            continue;
        }
        // Tables are tried in configured order, and the first one that encodes the whole text is
        // used.
        const textcodec::ShiftTableEncoding shifted = textcodec::Utf8ToShiftTableSeptets(
            static_cast<textcodec::NationalLanguage>(language), request.text);
        if (!shifted.encodable) {
            continue;
        }
        encoded.kind = LongMessageKind::kSeptets;
        encoded.content = shifted.septets;
        encoded.shiftTable = language;
        encoded.singleShift = shifted.singleShift;
        encoded.lockingShift = shifted.lockingShift;
        encoded.udh = AppendUdhElements(
            encoded.udh, ShiftElements(language, shifted.singleShift, shifted.lockingShift));
        return encoded;
    }
    // When no table fits, the text goes as UCS-2 with a dcs derived from the request's dcs.
    encoded.kind = LongMessageKind::kUnicode;
    encoded.unicode = true;
    encoded.dcs = Ucs2Dcs(request.dcs);
    encoded.content = request.text;
    return encoded;
}

std::optional<int> CharsetCodePage(std::string_view charset, bool* known) {
    return textcodec::CharsetCodePage(charset, known);
}

}  // namespace msgrelay::submission
