// SMS-SUBMIT encoding: address fields, validity codes, the first octet, user data lengths and
// the message reference counter. Whole PDUs are also decoded by node-pdu in the cross-check
// (tests/peers/pdu_crosscheck.mjs).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "modem/pdu_codec.h"

namespace msgrelay::modem {
namespace {

TEST(EncodeAddressTest, DigitsSwappedInPairsWithTypeAndPadding) {
    struct Case {
        const char* number;
        const char* field;
    };
    const Case cases[] = {
        {"+447700900123", "0C91447700091032"},  // international, even digit count
        {"12345", "05812143F5"},                // unknown type, odd count padded with F
        {"", "00"},                             // nothing: length alone, no type
        {"+1", "0191F1"},                       // a single digit after '+'
        {"0", "0181F0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeAddress(c.number), c.field) << c.number;
    }
}

// The period in minutes that a relative validity code stands for.
uint64_t PeriodMinutes(unsigned code) {
    if (code <= 143) {
        return (code + 1) * 5;
    }
    if (code <= 167) {
        return 12 * 60 + (code - 143) * 30;
    }
    if (code <= 196) {
        return (code - 166) * 24 * 60;
    }
    return (code - 192) * 7 * 24 * 60;
}

TEST(ValidityCodeTest, SpecVectorsAndUnits) {
    struct Case {
        const char* text;
        int code;  // -1: no validity period
    };
    const Case cases[] = {
        {"24h", 0xA7}, {"2d", 0xA8},   {"12h", 143},   {"13h", 145},     {"25h", 168},
        {"30d", 196},  {"45d", 0xC4},  {"1d", 167},    {" 2D", 0xA8},    {"90M", 17},
        {"1h", 11},    {"5m", 0},      {"1m", 0},      {"6m", 1},        {"720m", 143},
        {"721m", 144}, {"1440m", 167}, {"1441m", 168}, {"100000h", 196}, {"999999999999d", 196},
        {"0h", -1},    {"10", -1},     {"3w", -1},     {"h", -1},        {"", -1},
        {"-5m", -1},
    };
    for (const Case& c : cases) {
        const std::optional<uint8_t> code = ValidityCode(c.text);
        if (c.code < 0) {
            EXPECT_FALSE(code.has_value()) << c.text;
        } else {
            ASSERT_TRUE(code.has_value()) << c.text;
            EXPECT_EQ(*code, c.code) << c.text;
        }
    }
}

// Every minute value up to 30 days, and every hour value up to 30 days, gets the shortest
// code whose period is not shorter than asked: no jump past 12 hours, no rounding down.
TEST(ValidityCodeTest, EveryMinuteAndHourGetsTheShortestPeriodCoveringIt) {
    constexpr uint64_t kThirtyDays = 30 * 24 * 60;
    for (uint64_t minutes = 1; minutes <= kThirtyDays; ++minutes) {
        const std::optional<uint8_t> code = ValidityCode(std::to_string(minutes) + "m");
        ASSERT_TRUE(code.has_value()) << minutes;
        ASSERT_GE(PeriodMinutes(*code), minutes) << minutes;
        if (*code > 0) {
            ASSERT_LT(PeriodMinutes(*code - 1u), minutes) << minutes;
        }
        if (minutes % 60 == 0) {
            EXPECT_EQ(ValidityCode(std::to_string(minutes / 60) + "h"), code) << minutes;
        }
    }
}

TEST(BuildSubmitPduTest, WholePdus) {
    struct Case {
        const char* name;
        SubmitRequest request;
        uint8_t reference;
        const char* hex;
        unsigned tpduLength;
    };
    SubmitRequest hello;
    hello.recipient = "+447700900123";
    hello.userData = "Hello";

    SubmitRequest withSmsc = hello;
    withSmsc.smsc = "+31624000000";

    SubmitRequest noSmsc = hello;
    noSmsc.noSmscField = true;

    SubmitRequest report = hello;
    report.options = kSubmitStatusReport;
    report.validity = "1h";

    SubmitRequest replyPath = hello;
    replyPath.options = kSubmitReplyPath;

    SubmitRequest ucs2;
    ucs2.recipient = "12345";
    ucs2.dcs = 0x08;
    ucs2.userDataIsText = false;
    ucs2.userData = "00480069";

    SubmitRequest binaryPorts;
    binaryPorts.recipient = "12345";
    binaryPorts.dcs = 0x04;
    binaryPorts.udhPresent = true;
    binaryPorts.userDataIsText = false;
    binaryPorts.userData = "06050415810000ab";  // lower case in, upper case out

    // A concatenated GSM segment: 6-octet header, one fill bit, "Hi there".
    SubmitRequest concat;
    concat.recipient = "12345";
    concat.udhPresent = true;
    concat.userDataIsText = false;
    concat.userData = "050003AB02019069101D5D969701";

    // A header and nothing else: 6 octets and a fill bit are 7 septets, which take 7 octets.
    SubmitRequest headerOnly = concat;
    headerOnly.userData = "050003AB0201";

    // An 8-octet header alone: 64 bits are 10 septets, which take 9 octets.
    SubmitRequest longHeaderOnly = concat;
    longHeaderOnly.userData = "0705040B8423F000";

    // Seven octets of packed hex ending in 0: room for eight septets, the last of them the
    // sender's filler, so the length says seven.
    SubmitRequest packedZeros;
    packedZeros.recipient = "12345";
    packedZeros.userDataIsText = false;
    packedZeros.userData = "C8329BFD0E0100";

    const Case cases[] = {
        {"hello", hello, 1, "0001010C91447700091032000005C8329BFD06", 18},
        {"smsc", withSmsc, 2,
         "07911326040000F0"
         "01020C91447700091032000005C8329BFD06",
         18},
        {"no smsc field", noSmsc, 3, "01030C91447700091032000005C8329BFD06", 18},
        {"report 1h", report, 4, "0031040C9144770009103200000B05C8329BFD06", 19},
        {"reply path", replyPath, 0, "0081000C91447700091032000005C8329BFD06", 18},
        {"ucs2 hex", ucs2, 5, "00010505812143F500080400480069", 14},
        {"binary ports", binaryPorts, 6,
         "00410605812143F5000408"
         "06050415810000AB",
         18},
        {"concat gsm", concat, 7, "00410705812143F500000F050003AB02019069101D5D969701", 24},
        {"header only", headerOnly, 8, "00410805812143F5000007050003AB020100", 17},
        {"long header only", longHeaderOnly, 10, "00410A05812143F500000A0705040B8423F00000", 19},
        {"packed zeros", packedZeros, 9, "00010905812143F5000007C8329BFD0E0100", 17},
    };
    for (const Case& c : cases) {
        const std::optional<SubmitPdu> pdu = BuildSubmitPdu(c.request, c.reference);
        ASSERT_TRUE(pdu.has_value()) << c.name;
        EXPECT_EQ(pdu->hex, c.hex) << c.name;
        EXPECT_EQ(pdu->tpduLength, c.tpduLength) << c.name;
    }
}

TEST(BuildSubmitPduTest, A160CharacterTextPacksInto140Octets) {
    SubmitRequest request;
    request.recipient = "12345";
    request.userData = std::string(160, 'x');
    const std::optional<SubmitPdu> pdu = BuildSubmitPdu(request, 1);
    ASSERT_TRUE(pdu.has_value());
    // "00" SMSC, 01 01, 05812143F5, 00 00, then A0 and 140 octets.
    const std::string head = "00010105812143F50000A0";
    ASSERT_EQ(pdu->hex.substr(0, head.size()), head);
    EXPECT_EQ(pdu->hex.size() - head.size(), 280u);
    EXPECT_EQ(pdu->tpduLength, 10u + 140u);
}

TEST(BuildSubmitPduTest, ExtensionCharactersCountTwoSeptets) {
    SubmitRequest request;
    request.recipient = "12345";
    request.userData = "\xE2\x82\xAC";  // the euro sign: escape and 0x65
    const std::optional<SubmitPdu> pdu = BuildSubmitPdu(request, 1);
    ASSERT_TRUE(pdu.has_value());
    EXPECT_EQ(pdu->hex, "00010105812143F50000029B32");
}

TEST(BuildSubmitPduTest, RefusesWhatCannotBeAnAddressOrHex) {
    // A recipient or SMSC with anything but digits after '+' would put non-BCD nibbles into
    // the PDU; hex user data that is not hex would corrupt it.
    SubmitRequest request;
    request.userData = "x";
    for (const char* bad : {"+44 7700", "44a", "++44", "12\r", "*100#"}) {
        request.recipient = bad;
        EXPECT_FALSE(BuildSubmitPdu(request, 1).has_value()) << bad;
        request.recipient = "12345";
        request.smsc = bad;
        EXPECT_FALSE(BuildSubmitPdu(request, 1).has_value()) << bad;
        request.smsc.clear();
    }
    request.userDataIsText = false;
    for (const char* bad : {"0G", "123", "1A\r"}) {
        request.userData = bad;
        EXPECT_FALSE(BuildSubmitPdu(request, 1).has_value()) << bad;
    }
}

TEST(MessageReferenceTest, RunsOneTo255AndNeverZero) {
    EXPECT_EQ(NextMessageReference(true), 0);
    // Wind the counter to 255, wherever earlier tests left it.
    unsigned guard = 0;
    while (NextMessageReference(false) != 255) {
        ASSERT_LT(++guard, 256u);
    }
    std::set<unsigned> seen;
    for (unsigned i = 1; i <= 255; ++i) {
        const uint8_t reference = NextMessageReference(false);
        EXPECT_EQ(reference, i);
        seen.insert(reference);
    }
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(NextMessageReference(false), 1);
}

TEST(ParseConcatUdhTest, ElementsAndReferences) {
    struct Case {
        const char* udh;
        bool concat;
        uint16_t reference;
        uint8_t reference8, total, sequence;
        bool ports;
        uint16_t destination, source;
    };
    const Case cases[] = {
        {"050003AB0201", true, 0xAB, 0xAB, 2, 1, false, 0, 0},
        // 16-bit reference: both octets kept, the low one as the 8-bit key
        {"060804ABCD0302", true, 0xABCD, 0xCD, 3, 2, false, 0, 0},
        {"06050415810000", false, 0, 0, 0, 0, true, 0x1581, 0},
        {"0B05040B8423F00003A50201", true, 0xA5, 0xA5, 2, 1, true, 0x0B84, 0x23F0},
        // 2-octet port element: destination only
        {"0405021581", false, 0, 0, 0, 0, true, 0x1581, 0},
        {"050003AB0000", false, 0xAB, 0xAB, 0, 0, false, 0, 0},  // zero total: not concatenated
        {"050003AB02", false, 0, 0, 0, 0, false, 0, 0},          // element runs past the data
        {"0300030102", false, 0, 0, 0, 0, false, 0, 0},          // element runs past the header
        {"0A2402AAAA0003120301", true, 0x12, 0x12, 3, 1, false, 0, 0},  // other element skipped
        {"", false, 0, 0, 0, 0, false, 0, 0},
        {"zz", false, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ConcatInfo info;
        EXPECT_EQ(ParseConcatUdh(c.udh, &info), c.concat) << c.udh;
        EXPECT_EQ(info.reference, c.reference) << c.udh;
        EXPECT_EQ(info.reference8, c.reference8) << c.udh;
        EXPECT_EQ(info.total, c.total) << c.udh;
        EXPECT_EQ(info.sequence, c.sequence) << c.udh;
        EXPECT_EQ(info.hasPorts, c.ports) << c.udh;
        EXPECT_EQ(info.destinationPort, c.destination) << c.udh;
        EXPECT_EQ(info.sourcePort, c.source) << c.udh;
    }
}

}  // namespace
}  // namespace msgrelay::modem
