// National language shift tables of GSM 7-bit text (3GPP TS 23.038): the data types, the
// compile-time reverse look-up, and where each language's tables are found. Internal to the
// textcodec library; callers use Utf8ToShiftTableSeptets (text_codec.h).
//
// A table maps each of the 128 septets to the UTF-16 code unit it stands for, kUnassigned where
// the table has no character. A locking shift table replaces the default alphabet for a whole
// message; a single shift table replaces the default extension table (the characters written
// as the escape 0x1B and a code). The escape position itself is unassigned in every table, so
// no character ever encodes to a bare escape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textcodec/text_codec.h"

namespace msgrelay::textcodec::shift {

inline constexpr char16_t kUnassigned = 0xFFFF;
inline constexpr std::size_t kSeptets = 128;
inline constexpr uint8_t kEscape = 0x1B;

using SeptetTable = std::array<char16_t, kSeptets>;

// A table written as string literals of exactly 128 code units in all: a row too short or too
// long does not compile.
consteval SeptetTable TableFromUnits(const char16_t (&units)[kSeptets + 1]) {
    SeptetTable table{};
    for (std::size_t i = 0; i < kSeptets; ++i) {
        table[i] = units[i];
    }
    return table;
}

// A sparse table (the Latin-script single shift tables): only the listed codes are assigned.
struct SeptetEntry {
    uint8_t septet;
    char16_t unit;
};
template <std::size_t N>
consteval SeptetTable TableFromEntries(const SeptetEntry (&entries)[N]) {
    SeptetTable table{};
    table.fill(kUnassigned);
    for (const SeptetEntry& entry : entries) {
        table[entry.septet] = entry.unit;
    }
    return table;
}

// Default alphabet extension table (TS 23.038 6.2.1.1): the codes after the escape.
inline constexpr SeptetTable kDefaultExtension = TableFromEntries({
    {0x0A, u'\f'},
    {0x14, u'^'},
    {0x28, u'{'},
    {0x29, u'}'},
    {0x2F, u'\\'},
    {0x3C, u'['},
    {0x3D, u'~'},
    {0x3E, u']'},
    {0x40, u'|'},
    {0x65, u'\u20AC'},
});

// Code unit -> septet for one table, sorted by unit and searched by halves. Built at compile
// time, so a look-up never allocates and no table is built at run time.
class SeptetIndex {
public:
    consteval explicit SeptetIndex(const SeptetTable& table) {
        for (std::size_t septet = 0; septet < kSeptets; ++septet) {
            const char16_t unit = table[septet];
            if (unit == kUnassigned) {
                continue;
            }
            // Insertion keeps equal units in septet order, so a character a table lists twice
            // is found at its lower code.
            std::size_t at = count_;
            while (at > 0 && units_[at - 1] > unit) {
                units_[at] = units_[at - 1];
                septets_[at] = septets_[at - 1];
                --at;
            }
            units_[at] = unit;
            septets_[at] = static_cast<uint8_t>(septet);
            ++count_;
        }
    }

    // The septet of `unit`, or -1 when the table lacks it.
    constexpr int Find(char16_t unit) const {
        std::size_t low = 0;
        std::size_t high = count_;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (units_[middle] < unit) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low < count_ && units_[low] == unit ? septets_[low] : -1;
    }

private:
    std::array<char16_t, kSeptets> units_{};
    std::array<uint8_t, kSeptets> septets_{};
    std::size_t count_ = 0;
};

// True when every assigned unit of `table` is found by `index` at its own septet, or at a lower
// septet holding the same unit. Checked at compile time for every table.
consteval bool IndexMatchesTable(const SeptetIndex& index, const SeptetTable& table) {
    for (std::size_t septet = 0; septet < kSeptets; ++septet) {
        const char16_t unit = table[septet];
        if (unit == kUnassigned) {
            continue;
        }
        const int found = index.Find(unit);
        if (found < 0 || static_cast<std::size_t>(found) > septet || table[found] != unit) {
            return false;
        }
    }
    return index.Find(kUnassigned) < 0;
}

// True when `national` holds each character of the default extension table at the same code.
// The encoder does not depend on it, but a single shift table that breaks it is mistyped:
// every national single shift table keeps those ten characters where the default has them.
consteval bool KeepsDefaultExtension(const SeptetTable& national, const SeptetTable& extension) {
    for (std::size_t septet = 0; septet < kSeptets; ++septet) {
        if (extension[septet] != kUnassigned && national[septet] != extension[septet]) {
            return false;
        }
    }
    return true;
}

// The checks every locking shift table must pass: line feed, carriage return and space where
// the default alphabet has them, the escape unassigned.
consteval bool IsLockingShaped(const SeptetTable& table) {
    return table[0x0A] == u'\n' && table[0x0D] == u'\r' && table[0x20] == u' ' &&
           table[kEscape] == kUnassigned;
}

// A language's tables; nullptr where the language has none.
struct LanguageTables {
    const SeptetIndex* locking = nullptr;
    const SeptetIndex* singleShift = nullptr;
};

// The default alphabet and its extension table (shift_tables_european.cpp).
const SeptetIndex& DefaultAlphabetIndex();
const SeptetIndex& DefaultExtensionIndex();
// Turkish, Spanish and Portuguese (shift_tables_european.cpp); {} for any other language.
LanguageTables EuropeanTables(NationalLanguage language);
// Bengali, Gujarati, Hindi, Kannada, Malayalam, Oriya, Punjabi, Tamil, Telugu and Urdu
// (shift_tables_indian.cpp); {} for any other language.
LanguageTables IndianTables(NationalLanguage language);

}  // namespace msgrelay::textcodec::shift
