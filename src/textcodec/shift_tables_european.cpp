// The GSM 7-bit default alphabet, and the national language tables of Turkish, Spanish and
// Portuguese (3GPP TS 23.038, clause 6.2.1 and annex A). Spanish has a single shift table only:
// its texts otherwise use the default alphabet.
#include "textcodec/shift_tables.h"

namespace msgrelay::textcodec::shift {
namespace {

// Default alphabet (TS 23.038 6.2.1). 0x1B is the escape to the extension table.
constexpr SeptetTable kDefaultAlphabet = TableFromUnits(
    u"@£$¥èéùì"       // 0x00
    u"òÇ\nØø\rÅå"     // 0x08
    u"Δ_ΦΓΛΩΠΨ"       // 0x10
    u"ΣΘΞ\uFFFFÆæßÉ"  // 0x18
    u" !\"#¤%&'"      // 0x20
    u"()*+,-./"       // 0x28
    u"01234567"       // 0x30
    u"89:;<=>?"       // 0x38
    u"¡ABCDEFG"       // 0x40
    u"HIJKLMNO"       // 0x48
    u"PQRSTUVW"       // 0x50
    u"XYZÄÖÑÜ§"       // 0x58
    u"¿abcdefg"       // 0x60
    u"hijklmno"       // 0x68
    u"pqrstuvw"       // 0x70
    u"xyzäöñüà");     // 0x78

// Turkish national language locking shift table (TS 23.038 A.3.1).
constexpr SeptetTable kTurkishLocking = TableFromUnits(
    u"@£$¥€éùı"       // 0x00
    u"òÇ\nĞğ\rÅå"     // 0x08
    u"Δ_ΦΓΛΩΠΨ"       // 0x10
    u"ΣΘΞ\uFFFFŞşßÉ"  // 0x18
    u" !\"#¤%&'"      // 0x20
    u"()*+,-./"       // 0x28
    u"01234567"       // 0x30
    u"89:;<=>?"       // 0x38
    u"İABCDEFG"       // 0x40
    u"HIJKLMNO"       // 0x48
    u"PQRSTUVW"       // 0x50
    u"XYZÄÖÑÜ§"       // 0x58
    u"çabcdefg"       // 0x60
    u"hijklmno"       // 0x68
    u"pqrstuvw"       // 0x70
    u"xyzäöñüà");     // 0x78

// Turkish national language single shift table (TS 23.038 A.2.1).
constexpr SeptetTable kTurkishSingleShift = TableFromEntries({
    {0x0A, u'\f'},
    {0x14, u'^'},
    {0x28, u'{'},
    {0x29, u'}'},
    {0x2F, u'\\'},
    {0x3C, u'['},
    {0x3D, u'~'},
    {0x3E, u']'},
    {0x40, u'|'},
    {0x47, u'Ğ'},
    {0x49, u'İ'},
    {0x53, u'Ş'},
    {0x63, u'ç'},
    {0x65, u'€'},
    {0x67, u'ğ'},
    {0x69, u'ı'},
    {0x73, u'ş'},
});

// Spanish national language single shift table (TS 23.038 A.2.2).
constexpr SeptetTable kSpanishSingleShift = TableFromEntries({
    {0x09, u'ç'},  {0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'},
    {0x2F, u'\\'}, {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'},
    {0x41, u'Á'},  {0x49, u'Í'},  {0x4F, u'Ó'}, {0x55, u'Ú'}, {0x61, u'á'},
    {0x65, u'€'},  {0x69, u'í'},  {0x6F, u'ó'}, {0x75, u'ú'},
});

// Portuguese national language locking shift table (TS 23.038 A.3.3).
constexpr SeptetTable kPortugueseLocking = TableFromUnits(
    u"@£$¥êéúí"       // 0x00
    u"óç\nÔô\rÁá"     // 0x08
    u"Δ_ªÇÀ∞^\\"      // 0x10
    u"€Ó|\uFFFFÂâÊÉ"  // 0x18
    u" !\"#º%&'"      // 0x20
    u"()*+,-./"       // 0x28
    u"01234567"       // 0x30
    u"89:;<=>?"       // 0x38
    u"ÍABCDEFG"       // 0x40
    u"HIJKLMNO"       // 0x48
    u"PQRSTUVW"       // 0x50
    u"XYZÃÕÚÜ§"       // 0x58
    u"~abcdefg"       // 0x60
    u"hijklmno"       // 0x68
    u"pqrstuvw"       // 0x70
    u"xyzãõ`üà");     // 0x78

// Portuguese national language single shift table (TS 23.038 A.2.3).
constexpr SeptetTable kPortugueseSingleShift = TableFromEntries({
    {0x05, u'ê'},  {0x09, u'ç'}, {0x0A, u'\f'}, {0x0B, u'Ô'}, {0x0C, u'ô'}, {0x0E, u'Á'},
    {0x0F, u'á'},  {0x12, u'Φ'}, {0x13, u'Γ'},  {0x14, u'^'}, {0x15, u'Ω'}, {0x16, u'Π'},
    {0x17, u'Ψ'},  {0x18, u'Σ'}, {0x19, u'Θ'},  {0x1F, u'Ê'}, {0x28, u'{'}, {0x29, u'}'},
    {0x2F, u'\\'}, {0x3C, u'['}, {0x3D, u'~'},  {0x3E, u']'}, {0x40, u'|'}, {0x41, u'À'},
    {0x49, u'Í'},  {0x4F, u'Ó'}, {0x55, u'Ú'},  {0x5B, u'Ã'}, {0x5C, u'Õ'}, {0x61, u'Â'},
    {0x65, u'€'},  {0x69, u'í'}, {0x6F, u'ó'},  {0x75, u'ú'}, {0x7B, u'ã'}, {0x7C, u'õ'},
    {0x7F, u'â'},
});

constexpr SeptetIndex kDefaultAlphabetIndex{kDefaultAlphabet};
constexpr SeptetIndex kDefaultExtensionIndex{kDefaultExtension};
constexpr SeptetIndex kTurkishLockingIndex{kTurkishLocking};
constexpr SeptetIndex kTurkishSingleShiftIndex{kTurkishSingleShift};
constexpr SeptetIndex kSpanishSingleShiftIndex{kSpanishSingleShift};
constexpr SeptetIndex kPortugueseLockingIndex{kPortugueseLocking};
constexpr SeptetIndex kPortugueseSingleShiftIndex{kPortugueseSingleShift};

static_assert(IsLockingShaped(kDefaultAlphabet) && IsLockingShaped(kTurkishLocking) &&
              IsLockingShaped(kPortugueseLocking));
static_assert(kDefaultExtension[kEscape] == kUnassigned &&
              kTurkishSingleShift[kEscape] == kUnassigned &&
              kSpanishSingleShift[kEscape] == kUnassigned &&
              kPortugueseSingleShift[kEscape] == kUnassigned);
static_assert(KeepsDefaultExtension(kTurkishSingleShift, kDefaultExtension) &&
              KeepsDefaultExtension(kSpanishSingleShift, kDefaultExtension) &&
              KeepsDefaultExtension(kPortugueseSingleShift, kDefaultExtension));
static_assert(IndexMatchesTable(kDefaultAlphabetIndex, kDefaultAlphabet) &&
              IndexMatchesTable(kDefaultExtensionIndex, kDefaultExtension) &&
              IndexMatchesTable(kTurkishLockingIndex, kTurkishLocking) &&
              IndexMatchesTable(kTurkishSingleShiftIndex, kTurkishSingleShift) &&
              IndexMatchesTable(kSpanishSingleShiftIndex, kSpanishSingleShift) &&
              IndexMatchesTable(kPortugueseLockingIndex, kPortugueseLocking) &&
              IndexMatchesTable(kPortugueseSingleShiftIndex, kPortugueseSingleShift));

}  // namespace

const SeptetIndex& DefaultAlphabetIndex() {
    return kDefaultAlphabetIndex;
}
const SeptetIndex& DefaultExtensionIndex() {
    return kDefaultExtensionIndex;
}

LanguageTables EuropeanTables(NationalLanguage language) {
    switch (language) {
        case NationalLanguage::kTurkish:
            return {&kTurkishLockingIndex, &kTurkishSingleShiftIndex};
        case NationalLanguage::kSpanish:
            return {nullptr, &kSpanishSingleShiftIndex};
        case NationalLanguage::kPortuguese:
            return {&kPortugueseLockingIndex, &kPortugueseSingleShiftIndex};
        default:
            return {};
    }
}

}  // namespace msgrelay::textcodec::shift
