// Hex helpers and the hand-built PDU vectors shared by the codec tests.
//
// Every vector below was worked out by hand from the SMPP v3.4 PDU layouts: a 16-byte header of
// four big-endian 32-bit words, then the command's mandatory fields in their table order
// (C-strings with their NUL, one-octet integers, sm_length then the message), then TLVs as
// 16-bit tag, 16-bit length, value. The comment on each vector gives the length sum.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/pdu_tlv.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp::test {

// "00 0A ff" -> {0x00, 0x0A, 0xFF}; spaces are ignored.
inline std::vector<uint8_t> Bytes(std::string_view hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n') {
            continue;
        }
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    return out;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

inline std::vector<uint8_t> Octets(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline Pdu WithHeader(uint32_t length, uint32_t id, uint32_t statusCode, uint32_t sequence) {
    Pdu pdu;
    pdu.header = PduHeader{length, id, statusCode, sequence};
    return pdu;
}

struct Vector {
    const char* name;
    std::string hex;
    Pdu pdu;              // the record the bytes decode to (command_length included)
    bool encodes = true;  // false: Encode writes a different (still valid) form
};

// 16 + 12 (system_id "smppclient1") + 9 ("password") + 1 (system_type) + 3 octets
// (interface_version 0x34, addr_ton, addr_npi) + 1 (address_range) = 42 = 0x2A.
inline Vector BindTransmitter() {
    Pdu pdu = WithHeader(0x2A, command::kBindTransmitter, 0, 1);
    pdu.system_id = "smppclient1";
    pdu.password = "password";
    pdu.interface_version = 0x34;
    return {"bind_transmitter",
            "0000002A 00000002 00000000 00000001"
            " 736D7070636C69656E743100 70617373776F726400 00 34 00 00 00",
            pdu};
}

inline std::vector<Vector> AllVectors() {
    std::vector<Vector> vectors;
    vectors.push_back(BindTransmitter());
    {
        // 16 + 5 ("SMSC") + TLV sc_interface_version (4 + 1) = 26 = 0x1A.
        Pdu pdu = WithHeader(0x1A, command::kBindTransmitterResp, 0, 1);
        pdu.system_id = "SMSC";
        pdu.tlvs.push_back(MakeTlv8(tag::kScInterfaceVersion, 0x34));
        vectors.push_back({"bind_transmitter_resp",
                           "0000001A 80000002 00000000 00000001 534D534300 0210 0001 34", pdu});
    }
    {
        // 16 + 3 ("id") + 3 ("pw") + 4 ("VMA") + 3 octets (0x33, 1, 1) + 4 ("^44") = 33 = 0x21.
        Pdu pdu = WithHeader(0x21, command::kBindReceiver, 0, 2);
        pdu.system_id = "id";
        pdu.password = "pw";
        pdu.system_type = "VMA";
        pdu.interface_version = 0x33;
        pdu.addr_ton = 1;
        pdu.addr_npi = 1;
        pdu.address_range = "^44";
        vectors.push_back({"bind_receiver",
                           "00000021 00000001 00000000 00000002 696400 707700 564D4100 33 01 01"
                           " 5E343400",
                           pdu});
    }
    {
        // 16 + 5 ("SMSC") = 21 = 0x15.
        Pdu pdu = WithHeader(0x15, command::kBindReceiverResp, 0, 2);
        pdu.system_id = "SMSC";
        vectors.push_back(
            {"bind_receiver_resp", "00000015 80000001 00000000 00000002 534D534300", pdu});
    }
    {
        // 16 + 3 empty C-strings + 3 octets + 1 empty C-string = 23 = 0x17.
        Pdu pdu = WithHeader(0x17, command::kBindTransceiver, 0, 3);
        pdu.interface_version = 0x34;
        vectors.push_back(
            {"bind_transceiver", "00000017 00000009 00000000 00000003 00 00 00 34 00 00 00", pdu});
    }
    {
        // A refused bind: SMPP v3.4 sends no body with a non-zero command_status (0x0E,
        // ESME_RINVPASWD). Encode writes the empty system_id, so this one is decode only.
        Pdu pdu = WithHeader(0x10, command::kBindTransceiverResp, status::kInvPaswd, 3);
        vectors.push_back(
            {"bind_transceiver_resp refused", "00000010 80000009 0000000E 00000003", pdu, false});
    }
    {
        // 16 + 5 ("smsc") + 3 ("pw") = 24 = 0x18.
        Pdu pdu = WithHeader(0x18, command::kOutbind, 0, 1);
        pdu.system_id = "smsc";
        pdu.password = "pw";
        vectors.push_back(
            {"outbind", "00000018 0000000B 00000000 00000001 736D736300 707700", pdu});
    }
    {
        // 16 + 1 (service_type) + 2 + 13 ("447700900001") + 2 + 13 ("447700900002") + 3 (esm,
        // pid, priority) + 1 + 1 (schedule, validity) + 4 (registered_delivery 1, replace,
        // data_coding, sm_default_msg_id) + 1 + 5 (sm_length 5, "Hello") + TLV
        // user_message_reference (4 + 2) = 68 = 0x44.
        Pdu pdu = WithHeader(0x44, command::kSubmitSm, 0, 5);
        pdu.source_addr_ton = 1;
        pdu.source_addr_npi = 1;
        pdu.source_addr = "447700900001";
        pdu.dest_addr_ton = 1;
        pdu.dest_addr_npi = 1;
        pdu.destination_addr = "447700900002";
        pdu.registered_delivery = 1;
        pdu.short_message = Octets("Hello");
        pdu.tlvs.push_back(MakeTlv16(tag::kUserMessageReference, 0x0102));
        vectors.push_back({"submit_sm",
                           "00000044 00000004 00000000 00000005 00"
                           " 01 01 34343737303039303030303100"
                           " 01 01 34343737303039303030303200"
                           " 00 00 00 00 00 01 00 00 00 05 48656C6C6F 0204 0002 0102",
                           pdu});
    }
    {
        // 16 + 7 ("abc123") = 23 = 0x17.
        Pdu pdu = WithHeader(0x17, command::kSubmitSmResp, 0, 5);
        pdu.message_id = "abc123";
        vectors.push_back(
            {"submit_sm_resp", "00000017 80000004 00000000 00000005 61626331323300", pdu});
    }
    {
        // An SMSC that appends optional parameters to its answer (SMPP 5.0 does so by
        // definition): 16 + 8 ("PM00001") + TLV additional_status_info_text 0x001D (4 + 7,
        // "queued" and NUL) = 35 = 0x23.
        Pdu pdu = WithHeader(0x23, command::kSubmitSmResp, 0, 2);
        pdu.message_id = "PM00001";
        pdu.tlvs.push_back(MakeTlvCString(0x001D, "queued"));
        vectors.push_back({"submit_sm_resp with TLV",
                           "00000023 80000004 00000000 00000002 504d303030303100"
                           " 001d0007 71756575656400",
                           pdu});
    }
    {
        // A refused submission (0x45, ESME_RSUBMITFAIL) without a body: decode only.
        Pdu pdu = WithHeader(0x10, command::kSubmitSmResp, 0x45, 6);
        vectors.push_back(
            {"submit_sm_resp refused", "00000010 80000004 00000045 00000006", pdu, false});
    }
    {
        // A delivery receipt: esm_class 0x04. 16 + 1 + 15 + 15 + 3 + 2 + 4 + 1 + 22
        // ("id:abc123 stat:DELIVRD") + TLV receipted_message_id (4 + 7, "abc123" and NUL)
        // + TLV message_state (4 + 1, 2 = DELIVERED) = 95 = 0x5F.
        Pdu pdu = WithHeader(0x5F, command::kDeliverSm, 0, 0x10);
        pdu.source_addr_ton = 1;
        pdu.source_addr_npi = 1;
        pdu.source_addr = "447700900002";
        pdu.dest_addr_ton = 1;
        pdu.dest_addr_npi = 1;
        pdu.destination_addr = "447700900001";
        pdu.esm_class = 0x04;
        pdu.short_message = Octets("id:abc123 stat:DELIVRD");
        pdu.tlvs.push_back(MakeTlvCString(tag::kReceiptedMessageId, "abc123"));
        pdu.tlvs.push_back(MakeTlv8(tag::kMessageState, 2));
        vectors.push_back({"deliver_sm receipt",
                           "0000005F 00000005 00000000 00000010 00"
                           " 01 01 34343737303039303030303200"
                           " 01 01 34343737303039303030303100"
                           " 04 00 00 00 00 00 00 00 00"
                           " 16 69643A61626331323320737461743A44454C49565244"
                           " 001E 0007 61626331323300 0427 0001 02",
                           pdu});
    }
    {
        // 16 + 1 (empty message_id) = 17 = 0x11.
        Pdu pdu = WithHeader(0x11, command::kDeliverSmResp, 0, 0x10);
        vectors.push_back({"deliver_sm_resp", "00000011 80000005 00000000 00000010 00", pdu});
    }
    {
        // A client's answer with additional_status_info_text "ok" (4 + 3): 16 + 1 + 7 = 24.
        Pdu pdu = WithHeader(0x18, command::kDeliverSmResp, 0, 0x11);
        pdu.tlvs.push_back(MakeTlvCString(0x001D, "ok"));
        vectors.push_back(
            {"deliver_sm_resp with TLV", "00000018 80000005 00000000 00000011 00 001D 0003 6F6B00",
             pdu});
    }
    {
        // 16 + 4 ("WAP") + 2 + 5 ("1234") + 2 + 13 ("447700900003") + 3 (esm, registered,
        // data_coding 4) + TLVs source_port 9200 (4 + 2), destination_port 2948 (4 + 2),
        // message_payload 01 02 03 (4 + 3) = 64 = 0x40.
        Pdu pdu = WithHeader(0x40, command::kDataSm, 0, 0x20);
        pdu.service_type = "WAP";
        pdu.source_addr = "1234";
        pdu.dest_addr_ton = 1;
        pdu.dest_addr_npi = 1;
        pdu.destination_addr = "447700900003";
        pdu.data_coding = 4;
        pdu.tlvs.push_back(MakeTlv16(tag::kSourcePort, 9200));
        pdu.tlvs.push_back(MakeTlv16(tag::kDestinationPort, 2948));
        pdu.tlvs.push_back(MakeTlvOctets(tag::kMessagePayload, Bytes("010203")));
        vectors.push_back({"data_sm",
                           "00000040 00000103 00000000 00000020 57415000 00 00 3132333400"
                           " 01 01 34343737303039303030303300 00 00 04"
                           " 020A 0002 23F0 020B 0002 0B84 0424 0003 010203",
                           pdu});
    }
    {
        // 16 + 3 ("m1") = 19 = 0x13.
        Pdu pdu = WithHeader(0x13, command::kDataSmResp, 0, 0x20);
        pdu.message_id = "m1";
        vectors.push_back({"data_sm_resp", "00000013 80000103 00000000 00000020 6D3100", pdu});
    }
    vectors.push_back({"unbind", "00000010 00000006 00000000 00000007",
                       WithHeader(0x10, command::kUnbind, 0, 7)});
    vectors.push_back({"unbind_resp", "00000010 80000006 00000000 00000007",
                       WithHeader(0x10, command::kUnbindResp, 0, 7)});
    vectors.push_back({"enquire_link", "00000010 00000015 00000000 00000001",
                       WithHeader(0x10, command::kEnquireLink, 0, 1)});
    vectors.push_back({"enquire_link_resp", "00000010 80000015 00000000 00000001",
                       WithHeader(0x10, command::kEnquireLinkResp, 0, 1)});
    {
        // A response without mandatory fields may still carry optional parameters:
        // 16 + TLV 0x1400 (4 + 2) = 22 = 0x16.
        Pdu pdu = WithHeader(0x16, command::kEnquireLinkResp, 0, 2);
        pdu.tlvs.push_back(Tlv{0x1400, {0xAB, 0xCD}});
        vectors.push_back(
            {"enquire_link_resp with TLV", "00000016 80000015 00000000 00000002 1400 0002 ABCD",
             pdu});
    }
    vectors.push_back({"generic_nack", "00000010 80000000 00000003 00000009",
                       WithHeader(0x10, command::kGenericNack, status::kInvCmdId, 9)});
    return vectors;
}

// Message PDUs as SMSCs really send them, which the codec refuses (it stays strict for what the
// gateway builds and for its server's clients) and the inbound parser of an SMSC link reads.
// Every form is the deliver_sm (or data_sm) "hi" from 447700900001 (TON 1, NPI 1) to 12345
// (TON 0, NPI 1), bent one way. Its mandatory fields take 36 octets of body (deliver_sm:
// service_type 1, source 2 + 13, destination 2 + 6, esm_class to sm_default_msg_id 9, sm_length
// and "hi" 3) or 27 (data_sm: no protocol_id to sm_default_msg_id, no short_message).
struct InboundForm {
    const char* name;
    std::string hex;
    uint32_t strictStatus;  // what Decode reports
    // What the parser hands the gateway, with no route settings and an empty message-id store.
    std::string source;
    std::string destination;
    std::string message;
    std::string udhHex;
    bool binary;
    unsigned flags;  // receive flags: 0x04 receipt, 0x08 delivered
    std::string receiptId;
};

inline std::vector<InboundForm> InboundForms() {
    const std::string addresses = "00 01 01 34343737303039303030303100 00 01 313233343500";
    return {
        // 52 + a stray 00 + message_state (4 + 1) + receipted_message_id (4 + 7) = 69 = 0x45.
        // Read strictly, the stray octet makes a tag 0x0004 of length 0x2700.
        {"stray octet between the mandatory fields and the TLVs",
         "00000045 00000005 00000000 00000031 " + addresses +
             " 04 00 00 00 00 00 00 00 00 02 6869 00 0427 0001 02 001E 0007 41424331323300",
         status::kInvOptParStream, "+447700900001", "12345", "hi", "", false, 0x0C, "ABC123"},
        // 52 + sar_msg_ref_num in one octet (4 + 1) + total and sequence (4 + 1 each) = 67.
        // The concatenation becomes an 8-bit-reference header, "hi" packed after it.
        {"one-octet sar_msg_ref_num",
         "00000043 00000005 00000000 00000032 " + addresses +
             " 00 00 00 00 00 00 00 00 00 02 6869 020C 0001 12 020E 0001 02 020F 0001 01",
         status::kInvParLen, "+447700900001", "12345", "D069", "050003120201", true, 0x00, ""},
        // 52 + message_state in two octets, value 2 = DELIVERED (4 + 2) + receipted_message_id
        // (4 + 7) = 69.
        {"two-octet message_state",
         "00000045 00000005 00000000 00000033 " + addresses +
             " 04 00 00 00 00 00 00 00 00 02 6869 0427 0002 0002 001E 0007 41424331323400",
         status::kInvParLen, "+447700900001", "12345", "hi", "", false, 0x0C, "ABC124"},
        // The body ends after destination_addr: 16 + 1 + 15 + 8 = 40 = 0x28.
        {"body cut after destination_addr", "00000028 00000005 00000000 00000034 " + addresses,
         status::kInvEsmClass, "+447700900001", "12345", "", "", false, 0x00, ""},
        // data_sm: 16 + 27 + a stray 00 + message_payload "hi" (4 + 2) = 50 = 0x32.
        {"data_sm with a stray octet before its payload",
         "00000032 00000103 00000000 00000035 " + addresses + " 00 00 00 00 0424 0002 6869",
         status::kInvOptParStream, "+447700900001", "12345", "hi", "", false, 0x00, ""},
    };
}

// The vector called `name`; an empty one (which no test accepts) when there is none.
inline Vector VectorNamed(std::string_view name) {
    for (Vector& vector : AllVectors()) {
        if (name == vector.name) {
            return vector;
        }
    }
    return {"missing", "", Pdu{}};
}

}  // namespace msgrelay::smpp::test
