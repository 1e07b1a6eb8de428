// submit_sm / data_sm built for an SMSC route: addresses, validity, data coding, the three PDU
// forms, the bodies in the SMSC's charset, receipts and optional parameters.
//
// Each test writes the SMSGW.INI it needs into its own MSGRELAY_HOME. Where the wire form is
// the point, the built PDU is encoded and decoded again with the codec. Packed septet vectors
// are standard GSM 03.38 packings ("hello" = E8 32 9B FD 06).
#include <gtest/gtest.h>

#include "smpp/data_coding.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdulink.h"
#include "smpp/smpp_options.h"
#include "smpp/submit_builder.h"
#include "support/test_support.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;

// The route's name, used both as the section written to SMSGW.INI and as the route whose settings
// the builder reads.
constexpr const char* kRoute = "SMPP - smsc1";

Bytes AsBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// An international destination without "+", with data coding 0 unless one is given.
OutboundMessage Text(std::string text, int dataCoding = 0) {
    OutboundMessage message;
    message.source = "+447700900123";
    message.destination = "447700900456";
    message.dataCoding = dataCoding;
    message.message = std::move(text);
    return message;
}

// Binary messages default to data_coding 0xF5.
OutboundMessage Binary(std::string udhHex, std::string messageHex, int dataCoding = 0xF5) {
    OutboundMessage message = Text(std::move(messageHex), dataCoding);
    message.udhHex = std::move(udhHex);
    message.binary = true;
    return message;
}

class SubmitBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { Settings(""); }

    // SMSGW.INI with `routeKeys` in the route's section and `more` sections after it.
    void Settings(const std::string& routeKeys, const std::string& more = "") {
        // The route section comes first. `more` must bring its own section headers, such as
        // "[SMPP]" or "[SMSGW]".
        testing::WriteFile(home_ / "SMSGW.INI",
                           std::string("[") + kRoute + "]\r\n" + routeKeys + "\r\n" + more);
        // Reloading after each write makes [SMPPOptions] entries follow the file.
        RefreshOptionDefinitions();
    }

    // Defaults to the synchronous variant; the windowed variant differs in the class remap shown
    // below.
    BuiltPdu Build(const OutboundMessage& message,
                   SubmitVariant variant = SubmitVariant::kSynchronous) {
        return BuildSubmitPdu(kRoute, message, variant);
    }

    // The PDU as the SMSC reads it off the wire.
    static Pdu Wire(const BuiltPdu& built) {
        EXPECT_EQ(built.status, status::kOk);
        const EncodeResult encoded = Encode(built.pdu);
        EXPECT_EQ(encoded.status, status::kOk);
        const DecodeResult decoded = Decode(encoded.bytes);
        EXPECT_EQ(decoded.outcome, DecodeOutcome::kComplete);
        return decoded.pdu;
    }

    // Gives no octets when there is no message_payload TLV, so a comparison fails instead of
    // dereferencing null.
    static Bytes Payload(const Pdu& pdu) {
        const Tlv* tlv = FindTlv(pdu.tlvs, tag::kMessagePayload);
        return tlv != nullptr ? tlv->value : Bytes{};
    }

    TempDir home_;
    // Declared after home_, whose path it reads while it is initialised.
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    // MSGRELAY_PRIVATE_DIR is given no value for the test's lifetime.
    ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
};

TEST_F(SubmitBuilderTest, AutomaticAndConfiguredTonNpi) {
    struct Case {
        const char* routeKeys;
        const char* source;
        const char* destination;
        uint8_t sourceTon, sourceNpi, destTon, destNpi;
        const char* sourceWritten;
    };
    // A five-digit source is a short code (3, 0) and a six-digit one is not (0, 1). A leading "+"
    // gives (1, 1), letters give (5, 0), an empty source gives (0, 0), and digit destinations get
    // (0, 1). SourceTON and DestNPI from the route replace the automatic values, while 255 is
    // treated as not set.
    const Case cases[] = {
        {"", "12345", "447700900456", 3, 0, 0, 1, "12345"},  // short code
        {"", "123456", "+447700900456", 0, 1, 1, 1, "123456"},
        {"", "+4477009", "0770", 1, 1, 0, 1, "4477009"},  // "+" is not written
        {"", "Acme Ltd", "news", 5, 0, 5, 0, "Acme Ltd"},
        {"", "", "447700900456", 0, 0, 0, 1, ""},
        {"SourceTON=2\r\nDestNPI=9", "12345", "1", 2, 0, 0, 9, "12345"},
        {"SourceTON=255\r\nSourceNPI=255", "12345", "1", 3, 0, 0, 1, "12345"},
    };
    for (const Case& c : cases) {
        Settings(c.routeKeys);
        OutboundMessage message = Text("x");
        message.source = c.source;
        message.destination = c.destination;
        const BuiltPdu built = Build(message);
        ASSERT_EQ(built.status, status::kOk) << c.source;
        EXPECT_EQ(built.pdu.source_addr_ton, c.sourceTon) << c.source;
        EXPECT_EQ(built.pdu.source_addr_npi, c.sourceNpi) << c.source;
        EXPECT_EQ(built.pdu.dest_addr_ton, c.destTon) << c.destination;
        EXPECT_EQ(built.pdu.dest_addr_npi, c.destNpi) << c.destination;
        EXPECT_EQ(built.pdu.source_addr, c.sourceWritten);
    }
    // The short-code length is a gateway setting; [SMPP] supplies what the route leaves empty.
    Settings("SourceTON=", "[SMSGW]\r\nMaxSMPPShortCodeLen=3\r\n[SMPP]\r\nSourceTON=4\r\n");
    OutboundMessage message = Text("x");
    message.source = "1234";
    EXPECT_EQ(Build(message).pdu.source_addr_ton, 4);
    EXPECT_EQ(Build(message).pdu.source_addr_npi, 1);
}

TEST_F(SubmitBuilderTest, ValidityFromTheOptionOrTheRoute) {
    // Days, hours and minutes take at most two digits and fill their own fields of the relative
    // form: 2D gives day field 02, and 12H gives hour field 12. An absolute time passes through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Validity=2D", "000002000000000R"},
        {"Validity=12H", "000000120000000R"},
        {"Validity=30M", "000000003000000R"},
        {"Validity=5", "000001000000000R"},  // no unit: the route's ValidityPeriod
        {"Validity=261231235959000+", "261231235959000+"},
        {"Validity=123D", "000001000000000R"},  // beyond two digits: the route's again
        {"", "000001000000000R"},
    };
    Settings("ValidityPeriod=000001000000000R");
    for (const auto& [options, expected] : cases) {
        OutboundMessage message = Text("x");
        // LocalUser leads every case, so each build also checks that the item is read whatever
        // Validity holds.
        message.options = std::string("LocalUser=bob; ") + options;
        const BuiltPdu built = Build(message);
        EXPECT_EQ(built.pdu.validity_period, expected) << options;
        EXPECT_EQ(built.localUser, "bob");
    }
    // Without a ValidityPeriod the fallback is empty, not some default period.
    Settings("");
    OutboundMessage message = Text("x");
    message.options = "Validity=5";
    EXPECT_EQ(Build(message).pdu.validity_period, "");
}

TEST_F(SubmitBuilderTest, DataCodingRemapOverridesAndCharsetValue) {
    struct Case {
        const char* routeKeys;
        int dataCoding;
        SubmitVariant variant;
        uint8_t expected;
    };
    // By default, class-marked 0x1x values are remapped, and RemapMessageClassDCS=No stops this
    // only for the synchronous variant. TextDCS, UnicodeDCS and BinaryDCS replace the value for
    // their class in hex (18 gives 0x18). IA5 sets 1, iso-8859-1 sets 3, iso-8859-15 leaves 0, and
    // SMSCCharsetDefault keeps 0.
    const Case cases[] = {
        {"", 0x11, SubmitVariant::kSynchronous, 0xF1},
        {"", 0x1A, SubmitVariant::kSynchronous, 0x08},
        {"RemapMessageClassDCS=No", 0x11, SubmitVariant::kSynchronous, 0x11},
        {"RemapMessageClassDCS=No", 0x11, SubmitVariant::kWindowed, 0xF1},
        {"TextDCS=F0", 0x00, SubmitVariant::kSynchronous, 0xF0},
        {"UnicodeDCS=18\r\nTextDCS=F0", 0x08, SubmitVariant::kSynchronous, 0x18},
        {"BinaryDCS=4", 0xF5, SubmitVariant::kSynchronous, 0x04},
        {"SMSCCharset=IA5", 0x00, SubmitVariant::kSynchronous, 0x01},
        {"SMSCCharset=iso-8859-1", 0x00, SubmitVariant::kSynchronous, 0x03},
        {"SMSCCharset=iso-8859-15", 0x00, SubmitVariant::kSynchronous, 0x00},
        {"SMSCCharset=iso-8859-1\r\nSMSCCharsetDefault=Yes", 0x00, SubmitVariant::kSynchronous,
         0x00},
    };
    for (const Case& c : cases) {
        Settings(c.routeKeys);
        const BuiltPdu built = Build(Text("x", c.dataCoding), c.variant);
        EXPECT_EQ(built.pdu.data_coding, c.expected) << c.routeKeys << " " << c.dataCoding;
    }
    // The class overrides belong to named routes; the default section's keys are not used.
    Settings("", "[SMPP]\r\nTextDCS=F0\r\n");
    EXPECT_EQ(BuildSubmitPdu("", Text("x"), SubmitVariant::kSynchronous).pdu.data_coding, 0);
}

TEST_F(SubmitBuilderTest, DefaultPidOnlyReplacesZero) {
    // DefaultPID is hex, so 7F gives 0x7F, and it is used only while the message's own protocol id
    // is 0.
    Settings("DefaultPID=7F");
    OutboundMessage message = Text("x");
    EXPECT_EQ(Build(message).pdu.protocol_id, 0x7F);
    message.protocolId = 0x41;
    EXPECT_EQ(Build(message).pdu.protocol_id, 0x41);
}

TEST_F(SubmitBuilderTest, RegisteredDeliveryAndTracking) {
    struct Case {
        const char* routeKeys;
        const char* more;
        unsigned flags;
        uint8_t expected;
        bool tracking;
    };
    // A receipt flag gives 1 and a failure-receipt flag gives 2. Route defaults apply only when
    // the message asks for neither. IntermediateNotification adds 0x10 to a requested receipt
    // only. DeliveryReceiptFlag 1 and 2 both give 1, and DisableDeliveryReceipt removes a request.
    // Tracking stays on unless TrackSMPPReceiptsAlways=No meets no receipt, or
    // TrackSMPPReceipts=No is also set.
    const Case cases[] = {
        {"", "", 0, 0, true},
        {"", "", PDULINK_FLAG_RECEIPT, 1, true},
        {"", "", PDULINK_FLAG_FAILURE_RECEIPT, 2, true},
        {"DefaultDelReceipt=Yes", "", 0, 1, true},
        {"DefaultNonDelReceipt=Yes", "", 0, 2, true},
        {"DefaultNonDelReceipt=Yes", "", PDULINK_FLAG_RECEIPT, 1, true},
        {"IntermediateNotification=Yes", "", PDULINK_FLAG_RECEIPT, 0x11, true},
        {"IntermediateNotification=Yes", "", 0, 0, true},
        {"", "[SMPP]\r\nDeliveryReceiptFlag=1\r\n", 0, 1, true},
        {"", "[SMPP]\r\nDeliveryReceiptFlag=2\r\n", 0, 1, true},
        {"", "[SMPP]\r\nDeliveryReceiptFlag=0\r\n", 0, 0, true},
        {"", "[SMPP]\r\nDisableDeliveryReceipt=Yes\r\n", PDULINK_FLAG_RECEIPT, 0, true},
        {"", "[SMSGW]\r\nTrackSMPPReceiptsAlways=No\r\n", 0, 0, false},
        {"", "[SMSGW]\r\nTrackSMPPReceiptsAlways=No\r\n", PDULINK_FLAG_RECEIPT, 1, true},
        {"", "[SMSGW]\r\nTrackSMPPReceiptsAlways=No\r\nTrackSMPPReceipts=No\r\n",
         PDULINK_FLAG_RECEIPT, 1, false},
    };
    for (const Case& c : cases) {
        Settings(c.routeKeys, c.more);
        OutboundMessage message = Text("x");
        message.flags = c.flags;
        const BuiltPdu built = Build(message);
        EXPECT_EQ(built.pdu.registered_delivery, c.expected) << c.routeKeys << c.more << c.flags;
        // receiptRequested matches registered_delivery being non-zero in every case.
        EXPECT_EQ(built.receiptRequested, c.expected != 0);
        EXPECT_EQ(built.trackingWanted, c.tracking) << c.routeKeys << c.more << c.flags;
    }
}

TEST_F(SubmitBuilderTest, TextLengthDecidesShortMessageOrPayload) {
    // 160 characters is the most text short_message takes here; at 161 the octets go as
    // message_payload.
    const Pdu shortText = Wire(Build(Text(std::string(160, 'a'))));
    EXPECT_EQ(shortText.short_message, Bytes(160, 'a'));
    EXPECT_EQ(FindTlv(shortText.tlvs, tag::kMessagePayload), nullptr);

    const Pdu longText = Wire(Build(Text(std::string(161, 'a'))));
    EXPECT_TRUE(longText.short_message.empty());
    EXPECT_EQ(Payload(longText), Bytes(161, 'a'));

    // An escaped character counts two septets; the text is cut before the escape, not inside.
    Settings("TruncateText=5");
    // TruncateText=5 keeps five septets of the text.
    EXPECT_EQ(Build(Text("Hello world")).pdu.short_message, AsBytes("Hello"));
    // "abcd" plus the two-septet euro would make 6, so the euro is left out whole.
    EXPECT_EQ(Build(Text("abcd\xE2\x82\xAC")).pdu.short_message, AsBytes("abcd"));
    // "abc" plus the euro makes exactly 5, so the euro stays, written as the escape 0x1B followed
    // by 0x65.
    EXPECT_EQ(Build(Text("abc\xE2\x82\xAC")).pdu.short_message, (Bytes{'a', 'b', 'c', 0x1B, 0x65}));
}

TEST_F(SubmitBuilderTest, GsmPackPacksTextAndFillsSevenSpareBitsWithASpace) {
    Settings("GSMPack=Yes");
    EXPECT_EQ(Build(Text("hello")).pdu.short_message, (Bytes{0xE8, 0x32, 0x9B, 0xFD, 0x06}));

    // Seven septets leave seven bits of the seventh octet unused: a space goes there, not "@".
    const Bytes packed = Build(Text("1234567")).pdu.short_message;
    ASSERT_EQ(packed.size(), 7u);
    EXPECT_EQ(packed.back(), 0x40);
    // Unpacking reads eight septets, the last one the space.
    EXPECT_EQ(textcodec::UnpackSeptetsHex(ToHex(packed.data(), packed.size()), 0), "1234567 ");

    // 160 septets fill 140 octets; one more goes as message_payload.
    EXPECT_EQ(Build(Text(std::string(160, 'a'))).pdu.short_message.size(), 140u);
    const Pdu longPacked = Wire(Build(Text(std::string(161, 'a'))));
    EXPECT_TRUE(longPacked.short_message.empty());
    EXPECT_EQ(Payload(longPacked).size(), 141u);  // 1127 bits: one spare bit, no space
}

TEST_F(SubmitBuilderTest, AmbiguousSevenBitLengthGetsASpace) {
    // 160 septets, the last one "@" (0): 140 octets whose last octet is below 2.
    std::string septets(159, 'A');
    septets.push_back('\0');
    // 159 septets take 1113 bits, seven short of 140 octets, so the zero septet fills the last
    // seven bits, where a reader could take it for a 160th character.
    const std::string packed = textcodec::PackSeptetsHex(septets, 0);
    ASSERT_EQ(packed.size(), 280u);

    // The text is sent as 7-bit binary with no header, so the builder has only the packed length
    // to go by.
    const BuiltPdu built = Build(Binary("", packed, 0x00));
    ASSERT_EQ(built.status, status::kOk);
    ASSERT_EQ(built.pdu.short_message.size(), 140u);
    ASSERT_EQ(built.notes.size(), 1u);
    EXPECT_EQ(built.notes[0], "Ambiguous message length, appending space character to message");
    const auto unpacked = textcodec::UnpackSeptetsHex(
        ToHex(built.pdu.short_message.data(), built.pdu.short_message.size()), 0);
    ASSERT_TRUE(unpacked);
    // The body keeps its 140 octets, and its last septet now reads as a space.
    EXPECT_EQ(*unpacked, std::string(159, 'A') + " ");

    // A UDH counts towards the multiple of 7; a last septet other than 0 is left alone, and so
    // is 8-bit data.
    struct Case {
        const char* udh;
        const char* message;
        int dataCoding;
        const char* expectedTail;
        bool noted;
    };
    // With the 6-octet header, 8 data octets make 14, a multiple of 7. A last octet of 0x01
    // becomes 0x41 and 0x00 becomes 0x40, the space's 0x40 being added. 0x02, a 6-octet body and
    // 8-bit data are left alone.
    const Case cases[] = {
        {"050003CC0201", "4141414141414101", 0x00, "41", true},  // 6 + 8 octets = 14
        {"050003CC0201", "4141414141414100", 0x00, "40", true},
        {"", "41414141414102", 0x00, "02", false},
        {"", "414141414100", 0x00, "00", false},  // 6 octets
        {"", "41414141414100", 0xF5, "00", false},
    };
    for (const Case& c : cases) {
        const BuiltPdu each = Build(Binary(c.udh, c.message, c.dataCoding));
        const Bytes& body = each.pdu.short_message;
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(ToHex(&body.back(), 1), c.expectedTail) << c.udh << c.message;
        EXPECT_EQ(each.notes.size(), c.noted ? 1u : 0u) << c.udh << c.message;
    }
}

TEST_F(SubmitBuilderTest, PlainBinaryWithUdh) {
    const BuiltPdu built = Build(Binary("050003CC0201", "0102"));
    const Pdu pdu = Wire(built);
    EXPECT_EQ(pdu.header.command_id, command::kSubmitSm);
    // esm_class 0x40 flags the header at the front of short_message.
    EXPECT_EQ(pdu.esm_class, 0x40);
    EXPECT_EQ(pdu.short_message, (Bytes{0x05, 0x00, 0x03, 0xCC, 0x02, 0x01, 0x01, 0x02}));

    // More than 140 octets with the UDH go as message_payload, the UDH included.
    const Pdu large = Wire(Build(Binary("050003CC0201", std::string(2 * 135, 'A'))));
    EXPECT_TRUE(large.short_message.empty());
    EXPECT_EQ(Payload(large).size(), 141u);
    EXPECT_EQ(large.esm_class, 0x40);
}

TEST_F(SubmitBuilderTest, PortsGoAsDataSmWithWdpAdaptation) {
    // With WDPAdaptation, a header holding only ports makes the message a data_sm. The ports
    // become TLVs, no header remains so esm_class is 0, and the data goes in message_payload.
    Settings("WDPAdaptation=Yes");
    const Pdu pdu = Wire(Build(Binary("0605040B8423F0", "DEADBEEF")));
    EXPECT_EQ(pdu.header.command_id, command::kDataSm);
    EXPECT_EQ(pdu.service_type, "WAP");
    EXPECT_EQ(pdu.esm_class, 0);
    EXPECT_EQ(pdu.data_coding, 0x04);  // 0xF5 is written as 0x04 in data_sm
    EXPECT_EQ(GetTlv16(pdu.tlvs, tag::kSourcePort), 0x23F0);
    EXPECT_EQ(GetTlv16(pdu.tlvs, tag::kDestinationPort), 0x0B84);
    // There is no concatenation element, so no segment reference TLV is written.
    EXPECT_EQ(FindTlv(pdu.tlvs, tag::kSarMsgRefNum), nullptr);
    EXPECT_EQ(Payload(pdu), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));

    // The "WAP" service type selects data_sm without the route key; another element keeps the
    // message a plain submit_sm.
    Settings("");
    // The ServiceType=WAP item alone selects data_sm, and the concatenation element after the
    // ports becomes segment TLVs with total 2.
    OutboundMessage wap = Binary("0B05040B8423F00003CC0201", "00");
    wap.options = "ServiceType=WAP";
    EXPECT_EQ(Build(wap).pdu.header.command_id, command::kDataSm);
    EXPECT_EQ(GetTlv8(Build(wap).pdu.tlvs, tag::kSarTotalSegments), 2);
    Settings("WDPAdaptation=Yes");
    // Ports together with a formatting element stay a submit_sm, even with WDPAdaptation.
    const BuiltPdu ems = Build(Binary("0B05040B8423F00A03000501", "00"));
    EXPECT_EQ(ems.pdu.header.command_id, command::kSubmitSm);
}

TEST_F(SubmitBuilderTest, DataSmSevenBitPayloadIsUnpacked) {
    // TruncateText applies to data_sm payloads too, so three characters arrive as "Hi".
    Settings("WDPAdaptation=Yes\r\nTruncateText=2");
    // "Hi!" packed after a 7-octet UDH: one fill bit first.
    const std::string packed = textcodec::PackSeptetsHex("Hi!", 7);
    const Pdu pdu = Wire(Build(Binary("0605040B8423F0", packed, 0x00)));
    EXPECT_EQ(Payload(pdu), AsBytes("Hi"));
}

TEST_F(SubmitBuilderTest, PortsAndSegmentsAsTlvsWithUseTlv) {
    Settings("UseTLV=Yes");
    const Pdu concat = Wire(Build(Binary("050003CC0201", "0102")));
    EXPECT_EQ(concat.header.command_id, command::kSubmitSm);
    EXPECT_TRUE(concat.short_message.empty());
    EXPECT_EQ(concat.esm_class, 0);
    // The 8-bit reference 0xCC is written in the 16-bit TLV as 0x00CC.
    EXPECT_EQ(GetTlv16(concat.tlvs, tag::kSarMsgRefNum), 0x00CC);
    EXPECT_EQ(GetTlv8(concat.tlvs, tag::kSarTotalSegments), 2);
    EXPECT_EQ(GetTlv8(concat.tlvs, tag::kSarSegmentSeqnum), 1);
    EXPECT_EQ(Payload(concat), (Bytes{0x01, 0x02}));

    // Other elements stay in a reduced UDH at the front of the payload, flagged by esm_class.
    const Pdu ems = Wire(Build(Binary("0B05040B8423F00A03000501", "0102")));
    EXPECT_EQ(ems.esm_class, 0x40);
    EXPECT_EQ(GetTlv16(ems.tlvs, tag::kDestinationPort), 0x0B84);
    // The reduced header keeps only the formatting element, under a new length octet 5.
    EXPECT_EQ(Payload(ems), (Bytes{0x05, 0x0A, 0x03, 0x00, 0x05, 0x01, 0x01, 0x02}));

    // 7-bit user data goes unpacked behind the reduced UDH.
    const std::string packed = textcodec::PackSeptetsHex("Hi", 6);
    // Septets packed after the 6-octet header come out as the plain octets "Hi".
    EXPECT_EQ(Payload(Wire(Build(Binary("050003CC0201", packed, 0x00)))), AsBytes("Hi"));

    // An incomplete concatenation element is no reason for the TLV form.
    EXPECT_FALSE(Build(Binary("050003CC0200", "0102")).pdu.short_message.empty());
}

TEST_F(SubmitBuilderTest, LongSmsAltSendsSeptetsUnpackedAfterTheUdh) {
    Settings("LongSMSAlt=Yes");
    const std::string packed = textcodec::PackSeptetsHex("Hi", 6);
    // LongSMSAlt sends each septet as one octet behind the header: 6 + 2 = 8 octets.
    EXPECT_EQ(Build(Binary("050003CC0201", packed, 0x00)).pdu.short_message,
              (Bytes{0x05, 0x00, 0x03, 0xCC, 0x02, 0x01, 'H', 'i'}));

    // A class-marked coding stays packed when GSMPackLongSMSWithMessageClass says so.
    Settings("LongSMSAlt=Yes\r\nGSMPackLongSMSWithMessageClass=Yes");
    // With data coding 0xF0 and this setting, the body is the header plus the packed hex as given.
    // 0x00 is not class-marked, so the next check still sees 8 unpacked octets.
    const Bytes body = Build(Binary("050003CC0201", packed, 0xF0)).pdu.short_message;
    EXPECT_EQ(ToHex(body.data(), body.size()), "050003CC0201" + packed);
    EXPECT_EQ(Build(Binary("050003CC0201", packed, 0x00)).pdu.short_message.size(), 8u);

    // UDH and characters over 160 go as message_payload.
    Settings("LongSMSAlt=Yes");
    const std::string long155 = textcodec::PackSeptetsHex(std::string(155, 'a'), 6);
    // 6 header octets plus 155 unpacked characters make 161, one past 160, so everything goes as
    // message_payload.
    const Pdu pdu = Wire(Build(Binary("050003CC0201", long155, 0x00)));
    EXPECT_TRUE(pdu.short_message.empty());
    EXPECT_EQ(Payload(pdu).size(), 161u);
}

TEST_F(SubmitBuilderTest, SmscCharsetsForText) {
    struct Case {
        const char* routeKeys;
        const char* text;
        int dataCoding;
        Bytes expected;
    };
    // Roman8 turns '$', '_' and é into 0x24, 0x5F and 0xC5, bytes whose reverse-table cells give
    // back septets 0x02, 0x11 and 0x05 in the table test. NullRemap needs two hex digits and then
    // writes them for each '@' (septet 0).
    const Case cases[] = {
        {"SMSCCharset=iso-8859-15",
         "\xE2\x82\xAC"
         "5",
         0,
         {0xA4, '5'}},  // euro sign
        {"SMSCCharset=iso-8859-1",
         "\xE2\x82\xAC"
         "5",
         0,
         {0x80, '5'}},
        {"SMSCCharset=iso-8859-1", "\xC3\xA9", 0, {0xE9}},
        {"SMSCCharset=Roman8",
         "@$_\xC3\xA9"
         "A",
         0,
         {0x40, 0x24, 0x5F, 0xC5, 0x41}},
        {"SMSCCharset=Telstra", "@_\xC3\xA9\xC2\xBF", 0, {0x40, 0x5F, 0x82, 0xA8}},
        {"SMSCCharset=Telstra", "@_", 0xF0, {0x00, 0x11}},  // tables apply with data_coding 0
        {"NullRemap=7F", "@A@", 0, {0x7F, 0x41, 0x7F}},
        {"NullRemap=7", "@A", 0, {0x00, 0x41}},  // not two hex digits: no remap
        {"", "@A", 0, {0x00, 0x41}},
    };
    for (const Case& c : cases) {
        Settings(c.routeKeys);
        EXPECT_EQ(Build(Text(c.text, c.dataCoding)).pdu.short_message, c.expected)
            << c.routeKeys << " " << c.text;
    }
}

TEST_F(SubmitBuilderTest, TextWithUcs2CodingGoesAsUcs2) {
    const BuiltPdu built = Build(Text("A\xE2\x82\xAC", 0x08));
    // UCS2 is written as UTF-16 big-endian: 'A' is 00 41, and the euro sign is 20 AC.
    EXPECT_EQ(built.pdu.short_message, (Bytes{0x00, 0x41, 0x20, 0xAC}));
}

TEST_F(SubmitBuilderTest, ForwardedReceiptCarriesStateAndId) {
    struct Case {
        const char* routeKeys;
        const char* more;
        unsigned flags;
        std::optional<uint8_t> state;
        bool id;
    };
    // Sent to an SMSC, a forwarded receipt uses esm_class 0x08, and its message_state comes from
    // the flags alone, so the same DELIVRD text gives 2, 1 or 5. IgnoreReceiptTLV leaves out both
    // the state and the id; IgnoreReceiptedMessageID leaves out only the id.
    const Case cases[] = {
        {"", "", PDULINK_FLAG_DELIVERED, 2, true},
        {"", "", PDULINK_FLAG_ENROUTE, 1, true},
        {"", "", PDULINK_FLAG_FAILED, 5, true},
        {"", "", 0, std::nullopt, true},
        {"IgnoreReceiptTLV=Yes", "", PDULINK_FLAG_DELIVERED, std::nullopt, false},
        {"", "[SMSGW]\r\nIgnoreReceiptedMessageID=Yes\r\n", PDULINK_FLAG_DELIVERED, 2, false},
    };
    for (const Case& c : cases) {
        Settings(c.routeKeys, c.more);
        OutboundMessage message = Text("id:abc123 sub:001 dlvrd:001 stat:DELIVRD");
        message.flags = PDULINK_FLAG_IS_RECEIPT | c.flags;
        message.receiptedMessageId = "abc123";
        const Pdu pdu = Wire(Build(message));
        EXPECT_EQ(pdu.esm_class, 0x08);
        EXPECT_EQ(GetTlv8(pdu.tlvs, tag::kMessageState), c.state) << c.routeKeys << c.flags;
        const Tlv* id = FindTlv(pdu.tlvs, tag::kReceiptedMessageId);
        ASSERT_EQ(id != nullptr, c.id) << c.routeKeys << c.more;
        if (id != nullptr) {
            // The receipted id is sent with a closing NUL.
            EXPECT_EQ(id->value, (Bytes{'a', 'b', 'c', '1', '2', '3', 0}));
        }
    }
    OutboundMessage replyPath = Text("x");
    replyPath.flags = PDULINK_FLAG_REPLY_PATH;
    // The reply path flag sets 0x80 here as it does for deliver_sm.
    EXPECT_EQ(Build(replyPath).pdu.esm_class, 0x80);
}

TEST_F(SubmitBuilderTest, OptionItemsAndRouteDefaults) {
    // The route defaults name three options. [SMPPOptions] defines billing as a five-octet String
    // and redefines its_session_info with tag 0.
    Settings("DefaultSMPPOptions=dest_subaddress=A0B1; ussd_service_op=9; billing=zz",
             "[SMPPOptions]\r\nbilling=1500,String,5\r\nits_session_info=0,Integer\r\n");
    OutboundMessage message = Text("x");
    message.options =
        "ServiceType=abc; SMPPOption_ussd_service_op=3; SMPPOption_billing=xyz; "
        "SMPPOption_its_session_info=7; SMPPOption_unknown=1";
    const Pdu pdu = Wire(Build(message));
    EXPECT_EQ(pdu.service_type, "abc");
    // Message items come first, in their given order. ussd_service_op 3 replaces the default 9,
    // and "xyz" is padded to five octets and replaces "zz". its_session_info makes nothing because
    // its tag is 0, and the unknown name is skipped. dest_subaddress then follows last.
    ASSERT_EQ(pdu.tlvs.size(), 3u);
    EXPECT_EQ(pdu.tlvs[0], (Tlv{0x0501, {0x03}}));
    EXPECT_EQ(pdu.tlvs[1], (Tlv{0x1500, {'x', 'y', 'z', 0, 0}}));
    EXPECT_EQ(pdu.tlvs[2], (Tlv{0x0203, {0xA0, 0xB1}}));  // the one default the options lack

    // Too long a value for its definition is left out and said so.
    OutboundMessage tooLong = Text("x");
    // 300 does not fit the built-in one-octet ussd_service_op.
    tooLong.options = "SMPPOption_ussd_service_op=300";
    const BuiltPdu built = Build(tooLong);
    EXPECT_EQ(FindTlv(built.pdu.tlvs, 0x0501), nullptr);
    EXPECT_EQ(built.notes.size(), 1u);
}

TEST_F(SubmitBuilderTest, ServiceTypeSources) {
    // The route key gives KEY, and a ServiceType item replaces it. A header with a formatting
    // element takes EMSServiceType, even over the item.
    Settings("ServiceType=KEY\r\nEMSServiceType=EMS");
    EXPECT_EQ(Build(Text("x")).pdu.service_type, "KEY");
    OutboundMessage option = Text("x");
    option.options = "ServiceType=OPT";
    EXPECT_EQ(Build(option).pdu.service_type, "OPT");
    OutboundMessage ems = Binary("050A03000501", "00");
    ems.options = "ServiceType=OPT";
    EXPECT_EQ(Build(ems).pdu.service_type, "EMS");
}

TEST_F(SubmitBuilderTest, CallbackNumFromTheSource) {
    Settings("InsertSenderAsCallbackNum=Yes");
    OutboundMessage message = Text("x");
    message.source = "+4477";
    // callback_num holds a leading 0x01, then the number type and plan worked out as for the
    // source address ((1, 1) for "+4477", (3, 0) for a short code), then the digits without "+".
    EXPECT_EQ(*FindTlv(Wire(Build(message)).tlvs, 0x0381),
              (Tlv{0x0381, {0x01, 0x01, 0x01, '4', '4', '7', '7'}}));
    message.source = "12345";  // short code
    EXPECT_EQ(FindTlv(Build(message).pdu.tlvs, 0x0381)->value,
              (Bytes{0x01, 0x03, 0x00, '1', '2', '3', '4', '5'}));
    message.source = "12345678901234567";  // over the 16 digits callback_num holds
    EXPECT_EQ(FindTlv(Build(message).pdu.tlvs, 0x0381), nullptr);
}

TEST_F(SubmitBuilderTest, WhatCannotBeEncodedIsRefusedWithItsStatus) {
    OutboundMessage destination = Text("x");
    destination.destination = std::string(21, '1');
    // A 21-digit destination and a 21-digit source are each refused with their own status.
    EXPECT_EQ(Build(destination).status, status::kInvDstAdr);
    OutboundMessage source = Text("x");
    source.source = std::string(21, '1');
    EXPECT_EQ(Build(source).status, status::kInvSrcAdr);
    // 4100 data octets are refused as a bad message length.
    EXPECT_EQ(Build(Binary("", std::string(2 * 4100, 'A'))).status, status::kInvMsgLen);
    // An odd number of hex digits is refused as a system error.
    EXPECT_EQ(Build(Binary("", "ABC")).status, status::kSysErr);  // not hex
    OutboundMessage coding = Text("x", 0x100);
    // 0x100 does not fit in the data_coding octet.
    EXPECT_NE(Build(coding).status, status::kOk);
    Settings("ValidityPeriod=00000100000000000R");  // 18 characters
    // A malformed ValidityPeriod on the route makes every build fail with an expiry status.
    EXPECT_EQ(Build(Text("x")).status, status::kInvExpiry);
}

}  // namespace
}  // namespace msgrelay::smpp
