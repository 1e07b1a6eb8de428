#include "tellink/cimd_text.h"

#include <array>

#include "textcodec/text_codec.h"

namespace msgrelay::tellink {
namespace {

struct Combination {
    const char* septets;  // one septet, or the escape and an extension code
    const char* text;     // "_" and two characters
};

// Every GSM character printable ASCII lacks, or has at another place of the alphabet ("@",
// "_"). Extension characters are "_XX" followed by their extension code written as the
// character of the alphabet with that code ("{" is "_XX(", "€" is "_XXe", "^" is "_XX_gl").
const std::array kCombinations = {
    Combination{"\x00", "_Oa"},  Combination{"\x01", "_L-"},  Combination{"\x03", "_Y-"},
    Combination{"\x04", "_e`"},  Combination{"\x05", "_e'"},  Combination{"\x06", "_u`"},
    Combination{"\x07", "_i`"},  Combination{"\x08", "_o`"},  Combination{"\x09", "_C,"},
    Combination{"\x0B", "_O/"},  Combination{"\x0C", "_o/"},  Combination{"\x0E", "_A*"},
    Combination{"\x0F", "_a*"},  Combination{"\x10", "_gd"},  Combination{"\x11", "_--"},
    Combination{"\x12", "_gf"},  Combination{"\x13", "_gg"},  Combination{"\x14", "_gl"},
    Combination{"\x15", "_go"},  Combination{"\x16", "_gp"},  Combination{"\x17", "_gi"},
    Combination{"\x18", "_gs"},  Combination{"\x19", "_gt"},  Combination{"\x1A", "_gx"},
    Combination{"\x1C", "_AE"},  Combination{"\x1D", "_ae"},  Combination{"\x1E", "_ss"},
    Combination{"\x1F", "_E'"},  Combination{"\x24", "_ox"},  Combination{"\x40", "_!!"},
    Combination{"\x5B", "_A\""}, Combination{"\x5C", "_O\""}, Combination{"\x5D", "_N~"},
    Combination{"\x5E", "_U\""}, Combination{"\x5F", "_so"},  Combination{"\x60", "_??"},
    Combination{"\x7B", "_a\""}, Combination{"\x7C", "_o\""}, Combination{"\x7D", "_n~"},
    Combination{"\x7E", "_u\""}, Combination{"\x7F", "_a`"},
};

constexpr std::string_view kEscapeText = "_XX";
constexpr char kEscape = 0x1B;
// Read, never written: the double quote has a place of its own in both alphabets.
constexpr std::string_view kQuoteText = "_qq";

// The septet string of a one-septet combination is "\x00" for "@": compare by length 1.
std::string_view SeptetsOf(const Combination& combination) {
    const std::string_view septets(combination.septets);
    return septets.empty() ? std::string_view("\0", 1) : septets;
}

const Combination* FindBySeptets(std::string_view septets) {
    for (const Combination& combination : kCombinations) {
        if (SeptetsOf(combination) == septets) {
            return &combination;
        }
    }
    return nullptr;
}

const Combination* FindByText(std::string_view text) {
    for (const Combination& combination : kCombinations) {
        if (text == combination.text) {
            return &combination;
        }
    }
    return nullptr;
}

}  // namespace

std::string Utf8ToCimdText(std::string_view utf8, size_t maxChars) {
    std::string septets = textcodec::Utf8ToGsm(utf8, maxChars);
    if (maxChars > 0 && septets.size() > maxChars) {
        // An extension character taken last may run one beyond the limit; keep whole ones.
        septets.resize(maxChars);
        if (!septets.empty() && septets.back() == 0x1B) {
            septets.pop_back();
        }
    }
    std::string text;
    text.reserve(septets.size() * 3);
    for (size_t i = 0; i < septets.size(); ++i) {
        std::string_view septet = std::string_view(septets).substr(i, 1);
        if (septets[i] == kEscape) {
            if (i + 1 >= septets.size()) {
                break;
            }
            text.append(kEscapeText);
            septet = std::string_view(septets).substr(++i, 1);
        }
        if (const Combination* combination = FindBySeptets(septet)) {
            text.append(combination->text);
        } else {
            // Printable ASCII (and CR, LF) in its own place of the alphabet.
            text.append(textcodec::GsmToLatin1(septet));
        }
    }
    return text;
}

std::string CimdTextToUtf8(std::string_view text) {
    std::string septets;
    septets.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == kEscapeText && i + 3 < text.size()) {
            // The extension code, as a combination or as the character with that code.
            septets.push_back(kEscape);
            if (const Combination* combination = FindByText(text.substr(i + 3, 3))) {
                septets.append(SeptetsOf(*combination));
                i += 5;
            } else {
                septets.push_back(static_cast<char>(text[i + 3] & 0x7F));
                i += 3;
            }
            continue;
        }
        if (text.substr(i, 3) == kQuoteText) {
            septets.push_back('"');
            i += 2;
            continue;
        }
        if (text[i] == '_' && i + 3 <= text.size()) {
            if (const Combination* combination = FindByText(text.substr(i, 3))) {
                septets.append(SeptetsOf(*combination));
                i += 2;
                continue;
            }
        }
        septets.append(textcodec::Latin1ToGsm(text.substr(i, 1)));
    }
    return textcodec::GsmToUtf8(septets);
}

}  // namespace msgrelay::tellink
