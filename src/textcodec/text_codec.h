// The gateway's text conversions: UTF-8, UCS-2 (UTF-16 code units), the GSM 03.38 default
// alphabet with its extension table, 7-bit packing, Greek look-alike folding, code pages and
// IANA charset names.
//
// Pure functions over strings: no shared state, no debug log, so both the program and
// libacctstore.so link this library. Outputs are returned by value and reserved once; nothing
// allocates per character. A septet string holds one septet per byte (0..127); an extension
// character is the two bytes 0x1B and its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::textcodec {

// UTF-8 to UTF-16 code units. Code points above U+FFFF become surrogate pairs (messages keep
// their emoji). A sequence cut off by the end of the text, or one that decodes to 0, gives "-".
// A byte 0x80..0xBF outside a sequence passes through as the code point of the same number, so
// Latin-1 text survives. At most `maxUnits` units are produced (0: no limit); a surrogate pair is
// never cut in half by that limit.
std::u16string Utf8ToUcs2(std::string_view utf8, size_t maxUnits = 0);

// UTF-16 code units to UTF-8; a surrogate pair becomes one four-byte sequence, a lone surrogate
// a three-byte one.
std::string Ucs2ToUtf8(std::u16string_view units);

// UTF-8 to GSM septets. With `maxSeptets` (0: no limit) conversion stops once that many septets
// were written; an extension character taken at the last position may end one beyond it.
std::string Utf8ToGsm(std::string_view utf8, size_t maxSeptets = 0);
// GSM septets to UTF-8 (bytes with the top bit set are skipped).
std::string GsmToUtf8(std::string_view septets);

// 8-bit (Windows-1252) text to septets and back, with the tables alone.
std::string Latin1ToGsm(std::string_view text, size_t maxSeptets = 0);
std::string GsmToLatin1(std::string_view septets);

// Septets the text needs, an extension character counting 2 (Utf8ToGsm with a limit of 16383).
size_t GsmSeptetCount(std::string_view utf8);

// True when the text does not survive the trip to GSM septets and back byte for byte. The text
// after the trip goes to `roundTrip` when given.
bool RequiresUnicode(std::string_view utf8, std::string* roundTrip = nullptr);

// Replaces the fourteen Greek capitals that look like Latin letters by those letters.
void FoldGreekLookalikes(std::string& utf8);

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The octets of the hex pairs at the start of `hex`, up to the first character that is not a
// hexadecimal digit (an odd last digit is dropped), at most `limit` of them.
std::vector<uint8_t> LeadingHexOctets(std::string_view hex, size_t limit);

// Octets as upper-case hex pairs ("%02X" each).
inline std::string OctetsToHex(std::string_view octets) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(octets.size() * 2);
    for (const char c : octets) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

// Packs septets 7 bits each, least significant bit first, as upper-case hex pairs; `udhOctets`
// is the length of the user data header in front, which sets the fill bits before the first
// septet ((7 - udhOctets % 7) % 7).
std::string PackSeptetsHex(std::string_view septets, unsigned udhOctets);
// The reverse; a last septet 0 that ends exactly on a 7-septet boundary is filler and dropped.
// `maxSeptets` 0: no limit. nullopt for text that is not hex.
std::optional<std::string> UnpackSeptetsHex(std::string_view hex, unsigned udhOctets,
                                            size_t maxSeptets = 0);
// Unpacked and converted with GsmToLatin1 (at most 8192 septets).
std::optional<std::string> UnpackSeptetsToLatin1(std::string_view hex, unsigned udhOctets);

// IANA name of a MIBenum ("utf-8" for 106, "unknown" for what the gateway does not know).
const char* CharsetName(int mibEnum);

// Code pages through iconv: `codePage` is a Windows code page number (1252, 1256, 932, ...)
// mapped to its iconv name by a built-in table. nullopt when the code page is unknown or the
// conversion fails. Characters the code page lacks become "?".
std::optional<std::string> Utf8ToCodePage(std::string_view utf8, int codePage);
std::optional<std::string> CodePageToUtf8(std::string_view text, int codePage);

// The code page of an IANA charset name as clients and documents give it ("iso-8859-1",
// "windows-1252", "shift_jis", ... without regard to case): nullopt for UTF-8 and for an empty
// name (nothing to convert), and `*known` false for a name the gateway does not know.
std::optional<int> CharsetCodePage(std::string_view charset, bool* known);

// ---- National language shift tables -------------------------------------------------------
// Language identifiers of the locking and single shift tables.
enum class NationalLanguage : uint8_t {
    kDefault = 0,
    kTurkish = 1,
    kSpanish = 2,
    kPortuguese = 3,
    kBengali = 4,
    kGujarati = 5,
    kHindi = 6,
    kKannada = 7,
    kMalayalam = 8,
    kOriya = 9,
    kPunjabi = 10,
    kTamil = 11,
    kTelugu = 12,
    kUrdu = 13,
};

struct ShiftTableEncoding {
    bool encodable = false;     // every character found a septet
    bool lockingShift = false;  // the language's locking shift table is needed
    bool singleShift = false;   // the language's single shift table is needed
    std::string septets;        // escapes (0x1B) included
};

// Encodes the text with the language's locking shift table (or the default alphabet when the
// text needs no locking shift) and its single shift table (or the default extension table).
ShiftTableEncoding Utf8ToShiftTableSeptets(NationalLanguage language, std::string_view utf8);

}  // namespace msgrelay::textcodec
