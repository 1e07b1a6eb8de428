// The GSM 03.38 default alphabet and its extension table as the gateway's four fixed tables
// (internal to the textcodec library):
//   septet -> 8-bit character, extension code -> 8-bit character,
//   8-bit character -> septet, 8-bit character -> extension code.
// "8-bit character" is Windows-1252, the gateway's single-byte text form; below 0x80 and from
// 0xA0 it is also the Unicode code point.
//
// Each table is derived at compile time from the short lists below, so the four directions
// cannot drift apart. Characters outside the alphabet map to a look-alike where one exists
// ("á" -> "a", curly quotes -> straight ones) and to "-" otherwise.
#pragma once

#include <array>
#include <cstdint>

namespace msgrelay::textcodec::gsm {

inline constexpr uint8_t kEscape = 0x1B;       // the next septet is an extension code
inline constexpr uint8_t kReplacement = 0x2D;  // "-": what a character without a septet becomes
inline constexpr uint8_t kEuroLatin1 = 0x80;   // the euro sign in Windows-1252
inline constexpr char32_t kEuroSign = 0x20AC;

// Septet -> 8-bit character. The Greek capitals (0x10, 0x12..0x1A) have no 8-bit form and the
// escape is no character: both read "-" here; the UTF-8 conversions handle the Greek capitals.
inline constexpr std::array<uint8_t, 128> kSeptetToLatin1 = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5,
    0x2D, 0x5F, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0xC6, 0xE6, 0xDF, 0xC9,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0xA1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};

struct CodePair {
    uint8_t code;    // septet or extension code
    uint8_t latin1;  // its 8-bit character
};

// The nine extension characters the gateway knows. The form feed (0x0A) is left out on purpose:
// it has no printable meaning in a message.
inline constexpr CodePair kExtensionCharacters[] = {
    {0x14, '^'}, {0x28, '{'}, {0x29, '}'}, {0x2F, '\\'},        {0x3C, '['},
    {0x3D, '~'}, {0x3E, ']'}, {0x40, '|'}, {0x65, kEuroLatin1},
};

// 8-bit characters that are sent as an extension character although they are not one of the
// nine: the small tilde (0x98) as "~", the broken bar (0xA6) as "|".
inline constexpr CodePair kExtensionLookalikes[] = {{0x3D, 0x98}, {0x40, 0xA6}};

struct Lookalike {
    uint8_t latin1;  // 8-bit character outside the alphabet
    uint8_t target;  // the 8-bit character of the alphabet sent instead
};

// Look-alikes: accented letters lose their accent where the alphabet lacks the accented form,
// typographic quotes and dots become plain ones.
inline constexpr Lookalike kLookalikes[] = {
    {0xC0, 'A'},  {0xC1, 'A'},  {0xC2, 'A'},  {0xC3, 'A'},                // À Á Â Ã
    {0xC8, 'E'},  {0xCA, 'E'},  {0xCB, 'E'},                              // È Ê Ë
    {0xCC, 'I'},  {0xCD, 'I'},  {0xCE, 'I'},  {0xCF, 'I'},                // Ì Í Î Ï
    {0xD2, 'O'},  {0xD3, 'O'},  {0xD4, 'O'},  {0xD5, 'O'},  {0x8C, 'O'},  // Ò Ó Ô Õ Œ
    {0xD9, 'U'},  {0xDA, 'U'},  {0xDB, 'U'},                              // Ù Ú Û
    {0xDD, 'Y'},  {0x9F, 'Y'},                                            // Ý Ÿ
    {0xD0, 'D'},  {0x8A, 'S'},  {0x8E, 'Z'},  {0xAE, 'R'},                // Ð Š Ž ®
    {0xE1, 'a'},  {0xE2, 'a'},  {0xE3, 'a'},  {0xAA, 'a'},                // á â ã ª
    {0xEA, 'e'},  {0xEB, 'e'},                                            // ê ë
    {0xED, 'i'},  {0xEE, 'i'},  {0xEF, 'i'},                              // í î ï
    {0xF3, 'o'},  {0xF4, 'o'},  {0xF5, 'o'},  {0xB0, 'o'},  {0x9C, 'o'},  // ó ô õ ° œ
    {0xFA, 'u'},  {0xFB, 'u'},  {0xB5, 'u'},                              // ú û µ
    {0xFD, 'y'},  {0xFF, 'y'},  {0xF0, 'd'},  {0x9A, 's'},  {0x9E, 'z'},  // ý ÿ ð š ž
    {0xA2, 'c'},  {0xA9, 'c'},  {0x83, 'f'},  {0x86, 't'},  {0xD7, 'x'},  // ¢ © ƒ † ×
    {0xBA, '0'},  {0xB9, '1'},  {0xB2, '2'},  {0xB3, '3'},                // º ¹ ² ³
    {0xE7, 0xC7},                                                         // ç -> Ç
    {0x60, '\''}, {0xB4, '\''}, {0x82, '\''}, {0x8B, '\''},               // ` ´ ‚ ‹
    {0x91, '\''}, {0x92, '\''}, {0x9B, '\''},                             // ‘ ’ ›
    {0xAB, '"'},  {0xBB, '"'},  {0x84, '"'},  {0x93, '"'},  {0x94, '"'},  // « » „ “ ”
    {0xB7, '.'},  {0x85, '.'},  {0x95, '.'},                              // · … •
    {0xA0, ' '},                                                          // no-break space
};

// The Greek capitals of the default alphabet. They exist only in the UTF-8 conversions.
struct GreekCapital {
    uint8_t septet;
    char16_t unit;
};
inline constexpr GreekCapital kGreekCapitals[] = {
    {0x10, 0x0394}, {0x12, 0x03A6}, {0x13, 0x0393}, {0x14, 0x039B}, {0x15, 0x03A9},
    {0x16, 0x03A0}, {0x17, 0x03A8}, {0x18, 0x03A3}, {0x19, 0x0398}, {0x1A, 0x039E},
};
inline constexpr char16_t kFirstGreekCapital = 0x0393;  // Γ, lowest of the ten
inline constexpr char16_t kLastGreekCapital = 0x03A9;   // Ω, highest of the ten

// Greek capitals that look like Latin capitals, and the letter they are folded to.
struct GreekLookalike {
    char16_t unit;
    char latin;
};
inline constexpr GreekLookalike kGreekLookalikes[] = {
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'},
    {0x0399, 'I'}, {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'},
    {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
};
inline constexpr char16_t kFirstGreekLookalike = 0x0391;
inline constexpr char16_t kLastGreekLookalike = 0x03A7;

namespace detail {

constexpr std::array<uint8_t, 128> MakeExtensionToLatin1() {
    std::array<uint8_t, 128> table{};
    for (auto& entry : table) {
        entry = kReplacement;
    }
    for (const CodePair& pair : kExtensionCharacters) {
        table[pair.code] = pair.latin1;
    }
    return table;
}

constexpr bool IsGreekSeptet(unsigned septet) {
    return septet == 0x10 || (septet >= 0x12 && septet <= 0x1A);
}

// Fills both 8-bit tables: the septet, and the extension code where the septet is the escape.
struct Latin1Tables {
    std::array<uint8_t, 256> septet{};
    std::array<uint8_t, 256> extension{};
};

constexpr Latin1Tables MakeLatin1Tables() {
    Latin1Tables tables;
    for (auto& entry : tables.septet) {
        entry = kReplacement;
    }
    for (unsigned septet = 0; septet < 128; ++septet) {
        // The "-" entries of the Greek capitals and the escape must not claim the hyphen.
        if (IsGreekSeptet(septet) || septet == kEscape) {
            continue;
        }
        tables.septet[kSeptetToLatin1[septet]] = static_cast<uint8_t>(septet);
    }
    for (const CodePair& pair : kExtensionCharacters) {
        tables.septet[pair.latin1] = kEscape;
        tables.extension[pair.latin1] = pair.code;
    }
    for (const CodePair& pair : kExtensionLookalikes) {
        tables.septet[pair.latin1] = kEscape;
        tables.extension[pair.latin1] = pair.code;
    }
    for (const Lookalike& lookalike : kLookalikes) {
        tables.septet[lookalike.latin1] = tables.septet[lookalike.target];
    }
    return tables;
}

inline constexpr Latin1Tables kLatin1Tables = MakeLatin1Tables();

constexpr std::array<uint8_t, kLastGreekCapital - kFirstGreekCapital + 1> MakeGreekToSeptet() {
    std::array<uint8_t, kLastGreekCapital - kFirstGreekCapital + 1> table{};
    for (auto& entry : table) {
        entry = kReplacement;
    }
    for (const GreekCapital& greek : kGreekCapitals) {
        table[greek.unit - kFirstGreekCapital] = greek.septet;
    }
    return table;
}

}  // namespace detail

// Extension code -> 8-bit character ("-" for every code but the nine).
inline constexpr std::array<uint8_t, 128> kExtensionToLatin1 = detail::MakeExtensionToLatin1();
// 8-bit character -> septet; kEscape means "escape plus kLatin1ToExtension".
inline constexpr const std::array<uint8_t, 256>& kLatin1ToSeptet = detail::kLatin1Tables.septet;
// 8-bit character -> extension code, valid where kLatin1ToSeptet gives kEscape.
inline constexpr const std::array<uint8_t, 256>& kLatin1ToExtension =
    detail::kLatin1Tables.extension;
// U+0393..U+03A9 -> septet ("-" for the Greek letters that are not in the alphabet).
inline constexpr auto kGreekToSeptet = detail::MakeGreekToSeptet();

// Septet of a code point above U+00FF: a Greek capital of the alphabet, or kEscape with
// `extension` set for the euro sign; "-" for every other character.
constexpr uint8_t SeptetOfWideCharacter(char32_t c, uint8_t& extension) {
    if (c >= kFirstGreekCapital && c <= kLastGreekCapital) {
        return kGreekToSeptet[c - kFirstGreekCapital];
    }
    if (c == kEuroSign) {
        extension = 0x65;
        return kEscape;
    }
    return kReplacement;
}

static_assert(kLatin1ToSeptet[0x1B] == kReplacement, "the escape byte itself is no character");
static_assert(kLatin1ToSeptet['-'] == 0x2D, "the hyphen keeps its septet");
static_assert(kLatin1ToSeptet['@'] == 0x00 && kLatin1ToSeptet[0xE0] == 0x7F);
static_assert(kLatin1ToSeptet[0xE7] == 0x09, "ç is sent as Ç");

}  // namespace msgrelay::textcodec::gsm
