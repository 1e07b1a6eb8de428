// The lenient field walk over received message PDUs: a PDU cut at any length yields exactly the
// fields that were complete, a stray byte in front of the TLVs is tolerated, a TLV running past
// the PDU ends the list, and an over-long C-string is cut without losing step.
//
// PDUs are built with the codec where it can express them, and patched by hand where a peer's
// fault has to be reproduced (the codec refuses to build those).
#include "smpp/inbound_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"

namespace msgrelay::smpp {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(const Pdu& pdu) {
    EncodeResult built = Encode(pdu);
    EXPECT_EQ(built.status, status::kOk);
    return built.bytes;
}

void SetCommandLength(Bytes& pdu) {
    const auto length = static_cast<uint32_t>(pdu.size());
    pdu[0] = static_cast<uint8_t>(length >> 24);
    pdu[1] = static_cast<uint8_t>(length >> 16);
    pdu[2] = static_cast<uint8_t>(length >> 8);
    pdu[3] = static_cast<uint8_t>(length);
}

// Every mandatory field non-zero, so "not yet read" (empty / 0) is told apart from the value.
Pdu FullDeliverSm() {
    Pdu pdu;
    pdu.header.command_id = command::kDeliverSm;
    pdu.header.sequence_number = 7;
    pdu.service_type = "CMT";
    pdu.source_addr_ton = 1;
    pdu.source_addr_npi = 1;
    pdu.source_addr = "447700900123";
    pdu.dest_addr_ton = 2;
    pdu.dest_addr_npi = 1;
    pdu.destination_addr = "1234";
    pdu.esm_class = 0x04;
    pdu.protocol_id = 0x7F;
    pdu.priority_flag = 1;
    pdu.schedule_delivery_time = "";
    pdu.validity_period = "000003000000000R";
    pdu.registered_delivery = 1;
    pdu.data_coding = 0x08;
    pdu.short_message = {'H', 'e', 'l', 'l', 'o'};
    pdu.tlvs = {MakeTlv8(tag::kMessageState, 2), MakeTlvCString(tag::kReceiptedMessageId, "AB12")};
    return pdu;
}

TEST(InboundFieldWalkTest, PduCutAtEveryLengthYieldsExactlyTheCompleteFields) {
    const Pdu full = FullDeliverSm();
    const Bytes bytes = Encoded(full);
    // Offsets at which each field is complete: header 16, "CMT\0" 20, TONs/NPIs one octet each,
    // "447700900123\0" 35, "1234\0" 42, esm 43, pid 44, priority 45, schedule 46, validity 63,
    // registered_delivery 64, replace 65, data_coding 66, default id 67, sm_length + 5 73,
    // message_state TLV 78, receipted_message_id TLV (4 + 5) 87.
    struct Field {
        const char* name;
        size_t completeAt;
        std::function<bool(const Pdu&)> read;  // true when the walk holds the full value
    };
    const std::vector<Field> fields = {
        {"header", 16, [&](const Pdu& p) { return p.header.command_id == command::kDeliverSm; }},
        {"service_type", 20, [&](const Pdu& p) { return p.service_type == "CMT"; }},
        {"source_addr_ton", 21, [&](const Pdu& p) { return p.source_addr_ton == 1; }},
        {"source_addr", 35, [&](const Pdu& p) { return p.source_addr == full.source_addr; }},
        {"dest_addr_ton", 36, [&](const Pdu& p) { return p.dest_addr_ton == 2; }},
        {"destination_addr", 42, [&](const Pdu& p) { return p.destination_addr == "1234"; }},
        {"esm_class", 43, [&](const Pdu& p) { return p.esm_class == 0x04; }},
        {"protocol_id", 44, [&](const Pdu& p) { return p.protocol_id == 0x7F; }},
        {"validity_period", 63,
         [&](const Pdu& p) { return p.validity_period == full.validity_period; }},
        {"registered_delivery", 64, [&](const Pdu& p) { return p.registered_delivery == 1; }},
        {"data_coding", 66, [&](const Pdu& p) { return p.data_coding == 0x08; }},
        {"short_message", 73, [&](const Pdu& p) { return p.short_message == full.short_message; }},
        {"first TLV", 78, [&](const Pdu& p) { return p.tlvs.size() >= 1; }},
        {"second TLV", 87, [&](const Pdu& p) { return p.tlvs == full.tlvs; }},
    };
    ASSERT_EQ(bytes.size(), 87u);

    for (size_t length = 0; length <= bytes.size(); ++length) {
        // A copy of exactly `length` bytes, so AddressSanitizer sees any read past it.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const Pdu walked = WalkInboundFields(cut);
        for (const Field& field : fields) {
            EXPECT_EQ(field.read(walked), length >= field.completeAt)
                << field.name << " with " << length << " bytes";
        }
    }
}

TEST(InboundFieldWalkTest, DataSmHasNoShortMessageAndLongerAddresses) {
    Pdu pdu;
    pdu.header.command_id = command::kDataSm;
    pdu.source_addr = std::string(40, '1');  // over deliver_sm's 20, within data_sm's 64
    pdu.destination_addr = "99";
    pdu.esm_class = 0x40;
    pdu.registered_delivery = 2;
    pdu.data_coding = 4;
    pdu.tlvs = {MakeTlvOctets(tag::kMessagePayload, Bytes{1, 2, 3})};
    const Pdu walked = WalkInboundFields(Encoded(pdu));
    EXPECT_EQ(walked.source_addr, pdu.source_addr);
    EXPECT_EQ(walked.registered_delivery, 2);
    EXPECT_EQ(walked.data_coding, 4);
    EXPECT_TRUE(walked.short_message.empty());
    EXPECT_EQ(walked.tlvs, pdu.tlvs);
}

// The TLV list of FullDeliverSm with bytes patched in after short_message (offset 73).
Bytes WithBytesBeforeTlvs(const Bytes& extra) {
    Bytes pdu = Encoded(FullDeliverSm());
    pdu.insert(pdu.begin() + 73, extra.begin(), extra.end());
    SetCommandLength(pdu);
    return pdu;
}

TEST(InboundFieldWalkTest, TlvListStartAndEnd) {
    const std::vector<Tlv> expected = FullDeliverSm().tlvs;
    // A stray octet after short_message: the list still reads (tag 0x0004 would be the first).
    EXPECT_EQ(WalkInboundFields(WithBytesBeforeTlvs({0x00})).tlvs, expected);

    // A first tag of 5 or more is taken as it stands, with nothing skipped.
    const Bytes ussd = {0x05, 0x01, 0x00, 0x01, 0x02};
    const auto walked = WalkInboundFields(WithBytesBeforeTlvs(ussd)).tlvs;
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0], (Tlv{0x0501, {0x02}}));

    // A TLV whose length runs past the PDU ends the list; the ones before it are kept.
    Bytes cutShort = Encoded(FullDeliverSm());
    cutShort.insert(cutShort.end(), {0x04, 0x24, 0x00, 0x10, 'x'});
    SetCommandLength(cutShort);
    EXPECT_EQ(WalkInboundFields(cutShort).tlvs, expected);
}

TEST(InboundFieldWalkTest, OverlongStringIsCutAndTheWalkStaysInStep) {
    Bytes pdu = Encoded(FullDeliverSm());
    // service_type "CMT" becomes "CMTABCDEFG": over its maximum of 5 characters.
    const Bytes more = {'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    pdu.insert(pdu.begin() + 19, more.begin(), more.end());
    SetCommandLength(pdu);
    const Pdu walked = WalkInboundFields(pdu);
    EXPECT_EQ(walked.service_type, "CMTAB");
    EXPECT_EQ(walked.source_addr, "447700900123");
    EXPECT_EQ(walked.short_message, (Bytes{'H', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(walked.tlvs, FullDeliverSm().tlvs);
}

TEST(InboundFieldWalkTest, BytesAfterCommandLengthBelongToTheNextPdu) {
    Bytes pdu = Encoded(FullDeliverSm());
    const size_t ownLength = pdu.size();
    // An enquire_link following in the same buffer must not be read as a TLV.
    const Bytes next = EncodeHeaderOnly(command::kEnquireLink, 0, 8);
    pdu.insert(pdu.end(), next.begin(), next.end());
    const Pdu walked = WalkInboundFields(pdu);
    EXPECT_EQ(walked.tlvs, FullDeliverSm().tlvs);
    EXPECT_EQ(walked.header.command_length, ownLength);
}

TEST(InboundFieldWalkTest, OtherCommandsYieldOnlyTheirHeader) {
    const Pdu walked = WalkInboundFields(EncodeHeaderOnly(command::kEnquireLink, 0, 3));
    EXPECT_EQ(walked.header.command_id, command::kEnquireLink);
    EXPECT_EQ(walked.header.sequence_number, 3u);
    EXPECT_TRUE(walked.tlvs.empty());
}

}  // namespace
}  // namespace msgrelay::smpp
