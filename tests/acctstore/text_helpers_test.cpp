// acctstore's GSM text helpers: decoding packed 7-bit data behind user data headers of every
// fill-bit phase, and encoding with the national language shift tables (which table a text
// needs, the septets written, texts no table can carry, and output buffers that are too small).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"

namespace msgrelay::testing {
namespace {

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// ---- GSM7ToUTF8String ----------------------------------------------------------------------

TEST(GSM7ToUTF8String, DecodesTheDataBehindHeadersOfEveryPhase) {
    const struct {
        const char* udh;
        const char* packed;
        const char* text;
        const char* source;
    } cases[] = {
        // The gateway's packing results for "hellohello": no header, a 6-octet concatenation
        // header (one fill bit) and a 7-octet one with a 16-bit reference (no fill bit).
        {"", "E8329BFD4697D9EC37", "hellohello", "packing rule"},
        {nullptr, "E8329BFD4697D9EC37", "hellohello", "packing rule, no header given"},
        {"050003AB0201", "D06536FB8D2EB3D96F", "hellohello", "packing rule"},
        {"06080400010201", "E8329BFD4697D9EC37", "hellohello", "packing rule"},
        // Packed by the npm package gsm7 1.3.1: brackets and euro sign from the extension table.
        {"", "C8329BFD066D78F7B79C4DDEF8409B720D", "Hello [world] \u20AC5", "gsm7"},
        // Packed after each header and decoded back by the npm package node-pdu 2.1.1 from an
        // SMS-DELIVER carrying that header: 1, 3 and 0 fill bits.
        {"050003AB0201", "A0F2345E07AA6DCAA00DEABDDEA400", "Prix: 5\u20AC {ok}", "node-pdu"},
        {"03240101", "80CAD3781DA8B6298336A8F77A9302", "Prix: 5\u20AC {ok}", "node-pdu"},
        {"06080400010201", "50791AAF03D53665D006F55E6F52", "Prix: 5\u20AC {ok}", "node-pdu"},
        // Septets 0x10 (Delta) and 0x12 (Phi), packed by hand: 0x10, then 0x12 >> 1.
        {"", "1009", "\u0394\u03A6", "by hand"},
        {"", "", "", "empty data"},
    };
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        EXPECT_NE(GSM7ToUTF8String(c.udh, c.packed, out, sizeof out), 0) << c.packed;
        EXPECT_STREQ(out, c.text) << (c.udh ? c.udh : "(null)") << " " << c.packed << " from "
                                  << c.source;
    }
}

TEST(GSM7ToUTF8String, OnlyTheHeaderLengthCounts) {
    // Any six octets give the same single fill bit: the header's content is not interpreted.
    char out[32];
    ASSERT_NE(GSM7ToUTF8String("FFFFFFFFFFFF", "D06536FB8D2EB3D96F", out, sizeof out), 0);
    EXPECT_STREQ(out, "hellohello");
    // Read as no header, the same data is off by one bit and decodes to something else.
    ASSERT_NE(GSM7ToUTF8String("", "D06536FB8D2EB3D96F", out, sizeof out), 0);
    EXPECT_STRNE(out, "hellohello");
}

TEST(GSM7ToUTF8String, RefusesWhatIsNotHexOrHasNowhereToGo) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GSM7ToUTF8String("", "E8329BFD46ZZ", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GSM7ToUTF8String("", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(GSM7ToUTF8String("", "E8329BFD4697D9EC37", nullptr, 16), 0);
    out[0] = 'x';
    EXPECT_EQ(GSM7ToUTF8String("", "E8329BFD4697D9EC37", out, 0), 0);
    EXPECT_EQ(out[0], 'x');  // size 0: not even a terminator is written
}

TEST(GSM7ToUTF8String, CutsAtACharacterBoundary) {
    // "Hello [world] €5": 14 bytes, then the three bytes of the euro sign, then "5".
    const char* packed = "C8329BFD066D78F7B79C4DDEF8409B720D";
    const struct {
        unsigned size;
        const char* text;
    } cases[] = {
        {1, ""},
        {15, "Hello [world] "},
        {16, "Hello [world] "},  // 15 bytes would end inside the euro sign
        {17, "Hello [world] "},
        {18, "Hello [world] \u20AC"},
        {19, "Hello [world] \u20AC5"},
    };
    for (const auto& c : cases) {
        std::vector<char> out(c.size + 4, 'x');
        EXPECT_NE(GSM7ToUTF8String("", packed, out.data(), c.size), 0) << c.size;
        EXPECT_STREQ(out.data(), c.text) << c.size;
        EXPECT_EQ(out[c.size], 'x') << "wrote past the buffer of size " << c.size;
    }
}

// ---- UTF8ToShiftTableString ----------------------------------------------------------------

constexpr int kTurkish = 1;
constexpr int kSpanish = 2;
constexpr int kPortuguese = 3;
constexpr int kBengali = 4;
constexpr int kHindi = 6;
constexpr int kTamil = 11;
constexpr int kUrdu = 13;

constexpr int kLocking = ACCT_SHIFT_LOCKING_TABLE;
constexpr int kSingle = ACCT_SHIFT_SINGLE_TABLE;
constexpr int kNeither = ACCT_SHIFT_NO_TABLE;

struct Encoded {
    int result;
    std::string septets;
};

Encoded Encode(int table, const char* text, unsigned capacity = 512) {
    std::vector<char> out(capacity + 1, '\x7F');
    unsigned length = capacity;
    const int result = UTF8ToShiftTableString(table, text, out.data(), &length);
    EXPECT_LE(length, capacity);
    EXPECT_EQ(out[capacity], '\x7F') << "wrote past the capacity";
    return {result, std::string(out.data(), length)};
}

TEST(UTF8ToShiftTableString, EncodesWithTheTablesTheTextNeeds) {
    // Expected septets read off the tables of 3GPP TS 23.038: the default alphabet and its
    // extension table (6.2.1), the national single shift tables (A.2.x) and locking shift
    // tables (A.3.x). "1B xx" is a character of the extension or single shift table.
    const struct {
        int table;
        const char* text;
        int result;
        const char* septets;
    } cases[] = {
        // Turkish: every Turkish letter the default alphabet lacks is in the single shift
        // table at the place of its Latin base letter, so the default alphabet is kept.
        {kTurkish, "\u015F\u011F", kSingle, "1B731B67"},                        // ş ğ
        {kTurkish, "A\u011F\u0131r i\u015F", kSingle, "411B671B697220691B73"},  // Ağır iş
        {kTurkish, "\u0130zmir'de \u00E7ay", kSingle,
         "1B497A6D6972276465201B636179"},                                   // İzmir'de çay
        {kTurkish, "\u00D6l\u00E7\u00FC", kSingle, "5C6C1B637E"},           // Ölçü
        {kTurkish, "\u00C7ok g\u00FCzel", kNeither, "096F6B20677E7A656C"},  // Çok güzel
        {kTurkish, "hello", kNeither, "68656C6C6F"},
        // A form feed is in the default extension table, which stays in force.
        {kTurkish, "a\fb", kNeither, "611B0A62"},
        {kTurkish, "", kNeither, ""},
        // Spanish has no locking shift table.
        {kSpanish, "\u00BFC\u00F3mo est\u00E1s? \u00D1and\u00FA", kSingle,
         "60431B6F6D6F206573741B61733F205D616E641B75"},     // ¿Cómo estás? Ñandú
        {kSpanish, "\u00C1rbol", kSingle, "1B4172626F6C"},  // Árbol
        // Portuguese: ç and ã from the single shift table; ∞ and º exist only in the locking
        // shift table. With the locking table in force, "{" still comes from the default
        // extension table, but Φ (which the locking table replaces by ª) needs the single
        // shift table: both tables.
        {kPortuguese, "a\u00E7\u00E3o", kSingle, "611B091B7B6F"},     // ação
        {kPortuguese, "\u221E", kLocking, "15"},                      // ∞
        {kPortuguese, "\u00BA{", kLocking, "241B28"},                 // º{
        {kPortuguese, "\u221E\u03A6", kLocking | kSingle, "151B12"},  // ∞Φ
        // Hindi: the Devanagari letters are in the locking shift table; the danda and "@"
        // only in the single shift table.
        {kHindi, "\u0928\u092E\u0938\u094D\u0924\u0947", kLocking, "2F424C5F2759"},  // नमस्ते
        {kHindi, "\u0928\u092E\u0938\u094D\u0924\u0947\u0964", kLocking | kSingle,
         "2F424C5F27591B19"},  // नमस्ते।
        {kHindi, "\u0928\u092E\u0938\u094D\u0924\u0947 @", kLocking | kSingle,
         "2F424C5F2759201B00"},  // नमस्ते @
        {kHindi, "OK 123", kNeither, "4F4B20313233"},
        {kBengali, "\u09AC\u09BE\u0982\u09B2\u09BE", kLocking, "4050014650"},  // বাংলা
        {kTamil, "\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD", kLocking, "274251485F"},    // தமிழ்
        {kUrdu, "\u0633\u0644\u0627\u0645", kLocking, "3D4D004E"},             // سلام
        // Table 0 is the default alphabet alone.
        {0, "Hello", kNeither, "48656C6C6F"},
    };
    for (const auto& c : cases) {
        const Encoded encoded = Encode(c.table, c.text);
        EXPECT_EQ(encoded.result, c.result) << "table " << c.table << ": " << c.text;
        EXPECT_EQ(Hex(encoded.septets), c.septets) << "table " << c.table << ": " << c.text;
    }
}

TEST(UTF8ToShiftTableString, RefusesTextsNoPairingOfTablesCanCarry) {
    const struct {
        int table;
        const char* text;
        const char* why;
    } cases[] = {
        {kTurkish, "\u043F\u0440\u0438\u0432\u0435\u0442", "Cyrillic is in no table"},
        {kSpanish, "\u221E", "Spanish has no locking shift table"},
        {kPortuguese, "\u015F", "ş is Turkish only"},
        {kHindi, "\u0928\u092E\u0938\u094D\u0924\u0947 \U0001F600", "an emoji is in no table"},
        {kHindi, "\u0928 \u09AC", "Devanagari and Bengali letters never share a table"},
        // ∞ forces the Portuguese locking table, which has ê where the default alphabet has
        // è; neither Portuguese table has è, and the default alphabet cannot be mixed in.
        {kPortuguese, "\u221E\u00E8", "è is lost under the locking table"},
        {0, "\u015F", "the default alphabet lacks ş"},
        {14, "hello", "no table 14"},
        {255, "hello", "no table 255"},
        {-1, "hello", "no negative table"},
    };
    for (const auto& c : cases) {
        const Encoded encoded = Encode(c.table, c.text);
        EXPECT_EQ(encoded.result, 0) << c.why;
        EXPECT_EQ(encoded.septets, "") << c.why;
    }
}

TEST(UTF8ToShiftTableString, NeverWritesPastTheCapacity) {
    // "şğ" is four septets with the Turkish tables.
    EXPECT_EQ(Encode(kTurkish, "\u015F\u011F", 4).result, kSingle);
    EXPECT_EQ(Hex(Encode(kTurkish, "\u015F\u011F", 4).septets), "1B731B67");
    const Encoded tooSmall = Encode(kTurkish, "\u015F\u011F", 3);
    EXPECT_EQ(tooSmall.result, 0);
    EXPECT_EQ(tooSmall.septets, "");
    EXPECT_EQ(Encode(kTurkish, "a", 0).result, 0);
    EXPECT_EQ(Encode(kTurkish, "", 0).result, kNeither);
}

TEST(UTF8ToShiftTableString, MissingArgumentsAreRefused) {
    std::array<char, 8> out{};
    unsigned length = out.size();
    EXPECT_EQ(UTF8ToShiftTableString(kTurkish, nullptr, out.data(), &length), 0);
    EXPECT_EQ(length, 0u);
    length = out.size();
    EXPECT_EQ(UTF8ToShiftTableString(kTurkish, "abc", nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(UTF8ToShiftTableString(kTurkish, "abc", out.data(), nullptr), 0);
}

TEST(UTF8ToShiftTableString, TurkishTextFitsInSevenBitsInsteadOfUcs2) {
    // A whole Turkish sentence: 7-bit with the Turkish single shift table, one septet per
    // character plus one escape for each letter the default alphabet lacks.
    const char* text = "Ya\u011Fmur ya\u011F\u0131yor, \u015Fimdi \u00E7\u0131k\u0131\u015F yok.";
    const Encoded encoded = Encode(kTurkish, text);
    EXPECT_EQ(encoded.result, kSingle);
    // 32 characters, 8 of them (ğ ğ ı ş ç ı ı ş) from the single shift table.
    EXPECT_EQ(encoded.septets.size(), 32u + 8u);
    EXPECT_EQ(encoded.septets.find('\x1B'), 2u);
    for (char septet : encoded.septets) {
        EXPECT_LT(static_cast<unsigned char>(septet), 0x80u);
    }
}

}  // namespace
}  // namespace msgrelay::testing
