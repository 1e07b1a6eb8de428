// Encoding a text with a national language's shift tables.
//
// A message carries at most one base table (the default alphabet, or the language's locking
// shift table when the user data header names it) and one extension table (the default
// extension table, or the language's single shift table when the header names it). The four
// pairings are tried in this order: neither national table, the single shift table alone, the
// locking shift table alone, both. So the default alphabet is kept unless a character exists
// only in the locking shift table, and the default extension table unless a character exists
// only in the single shift table. A character is written from the base table when it is there,
// else as the escape and its code in the extension table.
#include "textcodec/shift_tables.h"

#include <array>
#include <string>

#include "textcodec/text_codec.h"

namespace msgrelay::textcodec {

using shift::SeptetIndex;

namespace {

struct Pairing {
    const SeptetIndex* base;
    const SeptetIndex* extension;
    bool lockingShift;
    bool singleShift;
};

}  // namespace

ShiftTableEncoding Utf8ToShiftTableSeptets(NationalLanguage language, std::string_view utf8) {
    shift::LanguageTables national = shift::EuropeanTables(language);
    if (national.locking == nullptr && national.singleShift == nullptr) {
        national = shift::IndianTables(language);
    }
    const SeptetIndex& defaultAlphabet = shift::DefaultAlphabetIndex();
    const SeptetIndex& defaultExtension = shift::DefaultExtensionIndex();
    const std::array<Pairing, 4> pairings = {{
        {&defaultAlphabet, &defaultExtension, false, false},
        {&defaultAlphabet, national.singleShift, false, true},
        {national.locking, &defaultExtension, true, false},
        {national.locking, national.singleShift, true, true},
    }};
    std::array<bool, 4> possible{};
    for (std::size_t i = 0; i < pairings.size(); ++i) {
        possible[i] = pairings[i].base != nullptr && pairings[i].extension != nullptr;
    }

    // The gateway's own reading of UTF-8, so the text is the one it would otherwise send as
    // UCS-2; a character above U+FFFF becomes a surrogate pair that no table holds.
    const std::u16string units = Utf8ToUcs2(utf8);
    for (char16_t unit : units) {
        bool any = false;
        for (std::size_t i = 0; i < pairings.size(); ++i) {
            if (possible[i]) {
                possible[i] =
                    pairings[i].base->Find(unit) >= 0 || pairings[i].extension->Find(unit) >= 0;
                any = any || possible[i];
            }
        }
        if (!any) {
            return {};
        }
    }

    // The default pairing is always possible at the start, and a text that ruled out every
    // pairing has returned above.
    std::size_t chosen = 0;
    while (!possible[chosen]) {
        ++chosen;
    }
    const Pairing& pairing = pairings[chosen];
    ShiftTableEncoding result;
    result.encodable = true;
    result.lockingShift = pairing.lockingShift;
    result.singleShift = pairing.singleShift;
    result.septets.reserve(units.size() * 2);
    for (char16_t unit : units) {
        const int septet = pairing.base->Find(unit);
        if (septet >= 0) {
            result.septets.push_back(static_cast<char>(septet));
        } else {
            result.septets.push_back(static_cast<char>(shift::kEscape));
            result.septets.push_back(static_cast<char>(pairing.extension->Find(unit)));
        }
    }
    return result;
}

}  // namespace msgrelay::textcodec
