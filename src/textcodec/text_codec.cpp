// Text <-> GSM default alphabet septets, the "needs Unicode" test and the Greek look-alike
// folding.
//
// A message goes in the 7-bit alphabet only when nothing is lost on the way; the submission side
// asks RequiresUnicode, which is a trip to septets and back. Everything runs on the fixed tables
// of gsm_tables.h: ASCII is one table lookup per byte, other characters are read with the
// gateway's UTF-8 reader. Outputs are sized once from the input length.
#include <algorithm>
#include <array>
#include <cstring>

#include "textcodec/gsm_tables.h"
#include "textcodec/text_codec.h"
#include "textcodec/utf8_reader.h"

namespace msgrelay::textcodec {
namespace {

using gsm::kEscape;
using gsm::kLatin1ToExtension;
using gsm::kLatin1ToSeptet;

// The limits under which the submission side measures and tests a text.
constexpr size_t kSeptetCountLimit = 16383;
constexpr size_t kRoundTripLimit = 16384;

// A septet's UTF-8 form (at most three bytes: the euro sign), padded to four so that it can be
// copied whole.
struct Utf8Form {
    uint8_t length = 0;
    std::array<char, 4> bytes{};
};

constexpr Utf8Form FormOf(char32_t c) {
    Utf8Form form;
    if (c < 0x80) {
        form.length = 1;
        form.bytes[0] = static_cast<char>(c);
    } else if (c < 0x800) {
        form.length = 2;
        form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        form.length = 3;
        form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return form;
}

constexpr std::array<Utf8Form, 128> MakeSeptetForms() {
    std::array<Utf8Form, 128> forms{};
    for (unsigned septet = 0; septet < 128; ++septet) {
        forms[septet] = FormOf(gsm::kSeptetToLatin1[septet]);
    }
    for (const gsm::GreekCapital& greek : gsm::kGreekCapitals) {
        forms[greek.septet] = FormOf(greek.unit);
    }
    return forms;
}

constexpr std::array<Utf8Form, 128> MakeExtensionForms() {
    std::array<Utf8Form, 128> forms{};
    for (unsigned code = 0; code < 128; ++code) {
        const uint8_t latin1 = gsm::kExtensionToLatin1[code];
        // An unknown extension code reads as the escape alone would: "-".
        forms[code] = latin1 == gsm::kEuroLatin1    ? FormOf(gsm::kEuroSign)
                      : latin1 == gsm::kReplacement ? FormOf(gsm::kSeptetToLatin1[kEscape])
                                                    : FormOf(latin1);
    }
    return forms;
}

constexpr std::array<Utf8Form, 128> kSeptetForms = MakeSeptetForms();
constexpr std::array<Utf8Form, 128> kExtensionForms = MakeExtensionForms();

// Latin-1 code points that come back unchanged from a trip to septets and UTF-8.
constexpr std::array<bool, 256> MakeExactLatin1() {
    std::array<bool, 256> exact{};
    for (unsigned c = 1; c < 256; ++c) {
        const uint8_t septet = kLatin1ToSeptet[c];
        const Utf8Form back =
            septet == kEscape ? kExtensionForms[kLatin1ToExtension[c]] : kSeptetForms[septet];
        const Utf8Form self = FormOf(c);
        exact[c] = back.length == self.length && back.bytes == self.bytes;
    }
    return exact;
}

constexpr std::array<bool, 256> kExactLatin1 = MakeExactLatin1();

// Greek look-alike capital -> Latin letter, 0 for the Greek letters that are not look-alikes.
constexpr std::array<char, gsm::kLastGreekLookalike - gsm::kFirstGreekLookalike + 1>
MakeGreekFolds() {
    std::array<char, gsm::kLastGreekLookalike - gsm::kFirstGreekLookalike + 1> folds{};
    for (const gsm::GreekLookalike& lookalike : gsm::kGreekLookalikes) {
        folds[lookalike.unit - gsm::kFirstGreekLookalike] = lookalike.latin;
    }
    return folds;
}

constexpr auto kGreekFolds = MakeGreekFolds();

char GreekFold(char32_t c) {
    if (c < gsm::kFirstGreekLookalike || c > gsm::kLastGreekLookalike) {
        return 0;
    }
    return kGreekFolds[c - gsm::kFirstGreekLookalike];
}

// Septet (and extension code) of one character.
uint8_t SeptetOf(char32_t c, uint8_t& extension) {
    if (c <= 0xFF) {
        extension = kLatin1ToExtension[c];
        return kLatin1ToSeptet[c];
    }
    return gsm::SeptetOfWideCharacter(c, extension);
}

// UTF-8 -> septets, written to `out` when kWrite. Stops once `limit` septets are reached; an
// extension character taken at the last position ends one beyond. Returns the septets counted.
template <bool kWrite>
size_t Utf8ToSeptets(std::string_view utf8, size_t limit, char* out) {
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    size_t count = 0;
    while (p < end && count < limit) {
        uint8_t septet;
        uint8_t extension = 0;
        if (*p < 0x80) {
            septet = kLatin1ToSeptet[*p];
            extension = kLatin1ToExtension[*p];
            ++p;
        } else {
            septet = SeptetOf(utf8::ReadCharacter(p, end), extension);
        }
        if constexpr (kWrite) {
            out[count] = static_cast<char>(septet);
        }
        ++count;
        if (septet == kEscape) {
            if constexpr (kWrite) {
                out[count] = static_cast<char>(extension);
            }
            ++count;
        }
    }
    return count;
}

// Septets of an 8-bit text, same limit rule.
size_t Latin1ToSeptets(std::string_view text, size_t limit, char* out) {
    size_t count = 0;
    for (size_t i = 0; i < text.size() && count < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const uint8_t septet = kLatin1ToSeptet[c];
        out[count++] = static_cast<char>(septet);
        if (septet == kEscape) {
            out[count++] = static_cast<char>(kLatin1ToExtension[c]);
        }
    }
    return count;
}

size_t EffectiveLimit(size_t maxSeptets) {
    return maxSeptets == 0 ? SIZE_MAX : maxSeptets;
}

// Output size for a septet conversion: two septets per input byte at most, and at most one
// beyond the limit.
size_t SeptetBound(size_t inputSize, size_t limit) {
    return limit == SIZE_MAX ? 2 * inputSize : std::min(2 * inputSize, limit + 1);
}

// Does this one character come back byte for byte from septets? `bytes` is how it was written.
bool SurvivesRoundTrip(char32_t c, const unsigned char* bytes, size_t length) {
    bool exact;
    if (c <= 0xFF) {
        exact = kExactLatin1[c];
    } else {
        uint8_t extension = 0;
        exact = gsm::SeptetOfWideCharacter(c, extension) != gsm::kReplacement;
    }
    if (!exact) {
        return false;
    }
    // Only the shortest, well-formed UTF-8 form comes back as it was.
    char canonical[4];
    return static_cast<size_t>(utf8::WriteCharacter(canonical, c) - canonical) == length &&
           std::memcmp(canonical, bytes, length) == 0;
}

// RequiresUnicode without building the texts: a character-by-character check that gives the same
// answer, because the trip back writes each character on its own.
bool RequiresUnicodeQuick(std::string_view utf8) {
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    size_t count = 0;
    while (p < end) {
        if (count >= kRoundTripLimit) {
            return true;  // the text is cut at the limit, so it does not come back whole
        }
        if (*p < 0x80) {
            if (!kExactLatin1[*p]) {
                return true;
            }
            count += kLatin1ToSeptet[*p] == kEscape ? 2 : 1;
            ++p;
            continue;
        }
        const unsigned char* const start = p;
        const char32_t c = utf8::ReadCharacter(p, end);
        if (!SurvivesRoundTrip(c, start, static_cast<size_t>(p - start))) {
            return true;
        }
        uint8_t extension = 0;
        count += SeptetOf(c, extension) == kEscape ? 2 : 1;
    }
    return false;
}

}  // namespace

std::string Utf8ToGsm(std::string_view utf8, size_t maxSeptets) {
    const size_t limit = EffectiveLimit(maxSeptets);
    std::string septets(SeptetBound(utf8.size(), limit), '\0');
    septets.resize(Utf8ToSeptets<true>(utf8, limit, septets.data()));
    return septets;
}

std::string GsmToUtf8(std::string_view septets) {
    // Two bytes per septet at most; an escape and its code give three. Each form is copied as
    // four bytes, so the buffer has that much to spare at its end.
    std::string text(2 * septets.size() + sizeof(Utf8Form::bytes), '\0');
    char* out = text.data();
    auto* p = reinterpret_cast<const unsigned char*>(septets.data());
    const auto* const end = p + septets.size();
    while (p < end) {
        const unsigned septet = *p++;
        if (septet >= 0x80) {
            continue;  // not a septet
        }
        const Utf8Form* form;
        if (septet != kEscape) {
            form = &kSeptetForms[septet];
        } else if (p == end) {
            form = &kSeptetForms[kEscape];  // an escape with nothing after it
        } else {
            const unsigned code = *p++;
            form = code < 0x80 ? &kExtensionForms[code] : &kSeptetForms[kEscape];
        }
        std::memcpy(out, form->bytes.data(), sizeof(Utf8Form::bytes));
        out += form->length;
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

std::string Latin1ToGsm(std::string_view text, size_t maxSeptets) {
    const size_t limit = EffectiveLimit(maxSeptets);
    std::string septets(SeptetBound(text.size(), limit), '\0');
    septets.resize(Latin1ToSeptets(text, limit, septets.data()));
    return septets;
}

std::string GsmToLatin1(std::string_view septets) {
    std::string text(septets.size(), '\0');
    char* out = text.data();
    auto* p = reinterpret_cast<const unsigned char*>(septets.data());
    const auto* const end = p + septets.size();
    while (p < end) {
        const unsigned septet = *p++;
        if (septet >= 0x80) {
            continue;
        }
        if (septet != kEscape) {
            // The Greek capitals have no 8-bit form and read "-" from the table.
            *out++ = static_cast<char>(gsm::kSeptetToLatin1[septet]);
        } else if (p == end) {
            *out++ = static_cast<char>(gsm::kSeptetToLatin1[kEscape]);
        } else {
            // Both septets are used up; an unknown code reads as the escape itself, "-".
            const unsigned code = *p++;
            const uint8_t latin1 = code < 0x80 ? gsm::kExtensionToLatin1[code] : gsm::kReplacement;
            *out++ = static_cast<char>(latin1 != gsm::kReplacement ? latin1
                                                                   : gsm::kSeptetToLatin1[kEscape]);
        }
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

size_t GsmSeptetCount(std::string_view utf8) {
    return Utf8ToSeptets<false>(utf8, kSeptetCountLimit, nullptr);
}

bool RequiresUnicode(std::string_view utf8, std::string* roundTrip) {
    if (roundTrip == nullptr) {
        return RequiresUnicodeQuick(utf8);
    }
    *roundTrip = GsmToUtf8(Utf8ToGsm(utf8, kRoundTripLimit));
    return *roundTrip != utf8;
}

void FoldGreekLookalikes(std::string& utf8) {
    // Look for a look-alike first: most texts have none and are left untouched, byte for byte.
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    bool found = false;
    while (p < end && !found) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        found = GreekFold(utf8::ReadCharacter(p, end)) != 0;
    }
    if (!found) {
        return;
    }
    // The whole text is rewritten through UTF-16, as the message will be read afterwards.
    std::u16string units = Utf8ToUcs2(utf8);
    for (char16_t& unit : units) {
        if (const char latin = GreekFold(unit); latin != 0) {
            unit = static_cast<char16_t>(latin);
        }
    }
    utf8 = Ucs2ToUtf8(units);
}

std::vector<uint8_t> LeadingHexOctets(std::string_view hex, size_t limit) {
    std::vector<uint8_t> octets;
    for (size_t i = 0; i + 1 < hex.size() && octets.size() < limit; i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        octets.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return octets;
}

}  // namespace msgrelay::textcodec
