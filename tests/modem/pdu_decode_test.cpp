// SMS-DELIVER and SMS-STATUS-REPORT decoding. Where a vector comes from a generator, the
// comment says which; node-pdu decodes the same kinds of PDUs in the cross-check
// (tests/peers/pdu_crosscheck.mjs).
#include <gtest/gtest.h>

#include <string>

#include "modem/pdu_codec.h"

namespace msgrelay::modem {
namespace {

// Runs DecodePdu with the given options, checks that the reported error equals `expected` (none by
// default) and prints the hex on a mismatch. It returns the PDU even when an error is expected, so
// callers can still inspect fields such as `kind`.
DecodedPdu Decode(const std::string& hex, DecodeError expected = DecodeError::kNone,
                  DecodeOptions options = {}) {
    DecodeError error = DecodeError::kNone;
    DecodedPdu pdu = DecodePdu(hex, options, &error);
    EXPECT_EQ(error, expected) << hex;
    return pdu;
}

// Each case lists every field a deliver PDU fills. `dataHex` is the user data after any header,
// `text` is empty where the data is not GSM text, and `gsm` says whether the data was read as GSM
// text.
TEST(DecodeDeliverTest, Fields) {
    struct Case {
        const char* name;
        const char* hex;
        const char* smsc;
        const char* originator;
        bool alphanumeric;
        uint8_t dcs;
        const char* udh;
        const char* dataHex;
        const char* text;
        bool gsm;
    };
    const Case cases[] = {
        // node-pdu's own README example.
        {"gsm text",
         "07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02",
         "+79037011111", "+79642161111", false, 0x00, "", "C8329BFD6681EE6F399B1C02",
         "Hello, world!", true},
        // No SMSC field, national originator, UCS-2 data.
        {"ucs2", "000005812143F50008621041112354800400480069", "", "12345", false, 0x08, "",
         "00480069", "", false},
        // Alphanumeric originator "Alpha" (9 semi-octets, 5 packed octets).
        {"alpha", "000009D041361C1D0600006210411123548002C834", "", "Alpha", true, 0x00, "", "C834",
         "Hi", true},
        // Concatenated GSM text behind a 6-octet header: one fill bit before "Hi there".
        {"concat", "0040048121430000621041112354800F050003AB02019069101D5D969701", "", "1234",
         false, 0x00, "050003AB0201", "9069101D5D969701", "Hi there", true},
        // Port-addressed 8-bit data.
        {"ports", "00400681214365000462104111235480080605041581000099", "", "123456", false, 0x04,
         "06050415810000", "99", "", false},
        // Eight '@' (all zero septets) fill seven octets exactly: the length says they are text.
        {"at signs",
         "000005812143F500006210411123548008"
         "00000000000000",
         "", "12345", false, 0x00, "", "00000000000000", "@@@@@@@@", true},
        // Originator type 0xF1 counts as international.
        {"f1 originator", "000005F12143F50000621041112354800148", "", "+12345", false, 0x00, "",
         "48", "H", true},
    };
    // Every case is decoded with default options, and every listed field is compared against it.
    for (const Case& c : cases) {
        const DecodedPdu pdu = Decode(c.hex);
        EXPECT_EQ(pdu.kind, PduKind::kDeliver) << c.name;
        EXPECT_EQ(pdu.smsc, c.smsc) << c.name;
        EXPECT_EQ(pdu.address, c.originator) << c.name;
        EXPECT_EQ(pdu.alphanumeric, c.alphanumeric) << c.name;
        EXPECT_EQ(pdu.dcs, c.dcs) << c.name;
        EXPECT_EQ(pdu.udhHex, c.udh) << c.name;
        // An empty `udh` in a case means no header, so `udhPresent` must be false exactly then.
        EXPECT_EQ(pdu.udhPresent, std::string(c.udh) != "") << c.name;
        EXPECT_EQ(pdu.dataHex, c.dataHex) << c.name;
        EXPECT_EQ(pdu.text, c.text) << c.name;
        EXPECT_EQ(pdu.gsmText, c.gsm) << c.name;
    }
}

// Each seven-octet stamp is spliced into one fixed deliver PDU, so only the time stamp varies
// between cases. Zones count quarter hours: "23" read swapped gives 32, and "2B" gives 32 with the
// minus bit set.
TEST(DecodeDeliverTest, TimeStampsAndZones) {
    struct Case {
        const char* stamp;  // seven swapped octets
        int year, month, day, hour, minute, second, zone;
    };
    const Case cases[] = {
        {"62104111235480", 2026, 1, 14, 11, 32, 45, 8},
        {"99211250000040", 1999, 12, 21, 5, 0, 0, 4},
        {"21117002122223", 2012, 11, 7, 20, 21, 22, 32},
        {"2111700212222B", 2012, 11, 7, 20, 21, 22, -32},  // bit 3 of the zone: minus
        {"0801010000008A", 1980, 10, 10, 0, 0, 0, -28},
    };
    for (const Case& c : cases) {
        // The fixed parts are no SMSC, originator "12345", protocol and coding octets of zero,
        // then after the stamp a length of 1 and "48", which is the text "H" from the f1 case.
        const DecodedPdu pdu = Decode(std::string("000005812143F50000") + c.stamp + "0148");
        // Two-digit years 99 and 80 come out in the 1900s; 26 and 12 come out in the 2000s.
        EXPECT_EQ(pdu.scts.FullYear(), c.year) << c.stamp;
        EXPECT_EQ(pdu.scts.month, c.month) << c.stamp;
        EXPECT_EQ(pdu.scts.day, c.day) << c.stamp;
        EXPECT_EQ(pdu.scts.hour, c.hour) << c.stamp;
        EXPECT_EQ(pdu.scts.minute, c.minute) << c.stamp;
        EXPECT_EQ(pdu.scts.second, c.second) << c.stamp;
        EXPECT_EQ(pdu.scts.zoneQuarters, c.zone) << c.stamp;
    }
}

// This is the same PDU as the "alpha" case, but with an address length of 05 instead of 09. With
// the option set, the length is read as octets, so the address and text still come out as "Alpha"
// and "Hi".
TEST(DecodeDeliverTest, AlphaSenderAddressBugTakesTheLengthAsOctets) {
    DecodeOptions options;
    options.alphaSenderAddressBug = true;
    const DecodedPdu pdu =
        Decode("000005D041361C1D0600006210411123548002C834", DecodeError::kNone, options);
    EXPECT_EQ(pdu.address, "Alpha");
    EXPECT_EQ(pdu.text, "Hi");
}

// A status report whose fields are asserted in the test below: reference 0x2A, recipient
// "+447700900123", two stamps ending in seconds 45 and 55, and status 0x21.
constexpr char kReport[] =
    "00062A0C914477000910326210411123548062104111235580"
    "21";

TEST(DecodeStatusReportTest, Fields) {
    const DecodedPdu pdu = Decode(kReport);
    EXPECT_EQ(pdu.kind, PduKind::kStatusReport);
    EXPECT_EQ(pdu.messageReference, 0x2A);
    EXPECT_EQ(pdu.address, "+447700900123");
    EXPECT_EQ(pdu.scts.second, 45);
    EXPECT_EQ(pdu.discharge.second, 55);
    EXPECT_EQ(pdu.status, 0x21);
    EXPECT_FALSE(pdu.smscMissing);
    // The timestamp key is the stamp's fields as two-digit hex (0x1A = 26, 0x0E = 14, 0x2D = 45,
    // ...), then '-' and the address tail "00900123". The reference key is the reference in hex
    // plus the same tail, and a short address such as "123" is kept whole.
    EXPECT_EQ(TimestampReceiptKey(pdu.scts, pdu.address), "1A010E0B202D08-00900123");
    EXPECT_EQ(ReferenceReceiptKey(pdu.messageReference, pdu.address), "2A-00900123");
    EXPECT_EQ(ReferenceReceiptKey(0, "123"), "00-123");
}

TEST(DecodeStatusReportTest, AReportWithoutItsSmscFieldIsReadFromItsFirstOctet) {
    // Dropping the leading "00" leaves the report's first octet at the start, where an SMSC length
    // is normally read.
    const std::string withoutSmsc = std::string(kReport).substr(2);
    const DecodedPdu pdu = Decode(withoutSmsc);
    EXPECT_TRUE(pdu.smscMissing);
    EXPECT_EQ(pdu.kind, PduKind::kStatusReport);
    EXPECT_EQ(pdu.address, "+447700900123");
    EXPECT_EQ(pdu.status, 0x21);

    // With the check off the first octet is taken as an SMSC length, as the PDU says.
    DecodeOptions off;
    // Turning the check off makes the decoder trust the first octet as an SMSC length, so the
    // fields shift and the address no longer matches.
    off.checkMissingSmsc = false;
    DecodeError error = DecodeError::kNone;
    // The error is not checked here; the test only requires that the misread result differs.
    const DecodedPdu raw = DecodePdu(withoutSmsc, off, &error);
    EXPECT_FALSE(raw.smscMissing);
    EXPECT_NE(raw.address, "+447700900123");
}

// In this table, 0x00 and 0x02 count as delivered, 0x20 to 0x3F as temporary, and 0x44 to 0x65 as
// failed. 0x03 and 0xFF fall back to "Message not Delivered". Codes inside a range can share one
// text.
TEST(DecodeStatusReportTest, StatusTextsAndOutcomes) {
    struct Case {
        uint8_t status;
        const char* text;
        ReportOutcome outcome;
    };
    const Case cases[] = {
        {0x00, "(Delivered)", ReportOutcome::kDelivered},
        {0x02, "(Forwarded: Message replaced)", ReportOutcome::kDelivered},
        {0x21, "(Temp Error: Recipient Busy)", ReportOutcome::kTemporary},
        {0x30, "(Temp Error: Unknown error)", ReportOutcome::kTemporary},
        {0x3F, "(Temp Error: Unknown error)", ReportOutcome::kTemporary},
        {0x44, "(Error: QoS not available)", ReportOutcome::kFailed},
        {0x64, "(Error: QoS not available)", ReportOutcome::kFailed},
        {0x65, "(Error: Error at receipient)", ReportOutcome::kFailed},
        {0x03, "(Error: Message not Delivered)", ReportOutcome::kFailed},
        {0xFF, "(Error: Message not Delivered)", ReportOutcome::kFailed},
    };
    for (const Case& c : cases) {
        // `int{}` makes a failure print the status as a number rather than as a character.
        EXPECT_STREQ(StatusText(c.status), c.text) << int{c.status};
        EXPECT_EQ(StatusOutcome(c.status), c.outcome) << int{c.status};
    }
}

// A first octet of SUBMIT (01) or type 3 gives kind kOther with kUnsupported. Empty input and
// input starting with non-hex give kNotHex.
TEST(DecodePduTest, OtherTypesAndNonHex) {
    EXPECT_EQ(Decode("0001", DecodeError::kUnsupported).kind, PduKind::kOther);  // SUBMIT
    EXPECT_EQ(Decode("0003", DecodeError::kUnsupported).kind, PduKind::kOther);
    Decode("", DecodeError::kNotHex);
    Decode("zz00", DecodeError::kNotHex);
    // Decoding stops at the first character that is not hex: the line end after a PDU.
    EXPECT_EQ(Decode("000005812143F50000621041112354800148\r\nOK").text, "H");
}

// Every PDU cut short at every length reports truncation (never reads past its data).
TEST(DecodePduTest, EveryCutIsTruncated) {
    // One PDU each with an SMSC field, a concatenation header, an alphanumeric originator, and a
    // status report.
    const char* whole[] = {
        "07919730071111F1000B919746121611F10000811170021222230DC8329BFD6681EE6F399B1C02",
        "0040048121430000621041112354800F050003AB02019069101D5D969701",
        "000009D041361C1D0600006210411123548002C834",
        kReport,
    };
    for (const char* hex : whole) {
        const std::string pdu = hex;
        // The whole PDU must decode without error, so each failure below can come only from the
        // cut.
        Decode(pdu);
        // Cuts fall on whole octets only, from one octet up to one octet short of the full PDU.
        for (size_t cut = 2; cut < pdu.size(); cut += 2) {
            Decode(pdu.substr(0, cut), DecodeError::kTruncated);
        }
    }
}

TEST(DecodePduTest, AHeaderLongerThanTheUserDataIsTruncated) {
    // The user data length here is 2, while the header length octet inside it claims five octets.
    Decode("004004812143000462104111235480020500", DecodeError::kTruncated);
}

}  // namespace
}  // namespace msgrelay::modem
