// The SMPP v3.4 vocabulary shared by the PDU codec, the framer and the dump: command ids,
// command_status codes, the 16-byte header and the typed PDU record.
//
// One Pdu record serves every command: the table in pdu_table.h says which of its mandatory
// fields a command carries, in which order and with which limits. Fields a command does not
// carry keep their defaults and are neither written nor read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msgrelay::smpp {

inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxPduSize = 4096;      // largest command_length accepted or built
inline constexpr size_t kMaxShortMessage = 254;  // sm_length is one octet, 255 is reserved
inline constexpr uint32_t kResponseBit = 0x80000000;

namespace command {
inline constexpr uint32_t kGenericNack = 0x80000000;
inline constexpr uint32_t kBindReceiver = 0x00000001;
inline constexpr uint32_t kBindReceiverResp = 0x80000001;
inline constexpr uint32_t kBindTransmitter = 0x00000002;
inline constexpr uint32_t kBindTransmitterResp = 0x80000002;
inline constexpr uint32_t kSubmitSm = 0x00000004;
inline constexpr uint32_t kSubmitSmResp = 0x80000004;
inline constexpr uint32_t kDeliverSm = 0x00000005;
inline constexpr uint32_t kDeliverSmResp = 0x80000005;
inline constexpr uint32_t kUnbind = 0x00000006;
inline constexpr uint32_t kUnbindResp = 0x80000006;
inline constexpr uint32_t kOutbind = 0x0000000B;
inline constexpr uint32_t kBindTransceiver = 0x00000009;
inline constexpr uint32_t kBindTransceiverResp = 0x80000009;
inline constexpr uint32_t kEnquireLink = 0x00000015;
inline constexpr uint32_t kEnquireLinkResp = 0x80000015;
inline constexpr uint32_t kDataSm = 0x00000103;
inline constexpr uint32_t kDataSmResp = 0x80000103;
}  // namespace command

// command_status values of SMPP v3.4 that the codec reports or the library answers with.
namespace status {
inline constexpr uint32_t kOk = 0x00;               // ESME_ROK
inline constexpr uint32_t kInvMsgLen = 0x01;        // ESME_RINVMSGLEN
inline constexpr uint32_t kInvCmdLen = 0x02;        // ESME_RINVCMDLEN
inline constexpr uint32_t kInvCmdId = 0x03;         // ESME_RINVCMDID
inline constexpr uint32_t kInvBndSts = 0x04;        // ESME_RINVBNDSTS
inline constexpr uint32_t kAlyBnd = 0x05;           // ESME_RALYBND
inline constexpr uint32_t kInvPrtFlg = 0x06;        // ESME_RINVPRTFLG
inline constexpr uint32_t kInvRegDlvFlg = 0x07;     // ESME_RINVREGDLVFLG
inline constexpr uint32_t kSysErr = 0x08;           // ESME_RSYSERR
inline constexpr uint32_t kInvSrcAdr = 0x0A;        // ESME_RINVSRCADR
inline constexpr uint32_t kInvDstAdr = 0x0B;        // ESME_RINVDSTADR
inline constexpr uint32_t kInvMsgId = 0x0C;         // ESME_RINVMSGID
inline constexpr uint32_t kBindFail = 0x0D;         // ESME_RBINDFAIL
inline constexpr uint32_t kInvPaswd = 0x0E;         // ESME_RINVPASWD
inline constexpr uint32_t kInvSysId = 0x0F;         // ESME_RINVSYSID
inline constexpr uint32_t kInvRepFlag = 0x13;       // ESME_RINVREPFLAG
inline constexpr uint32_t kInvSerTyp = 0x15;        // ESME_RINVSERTYP
inline constexpr uint32_t kInvEsmClass = 0x43;      // ESME_RINVESMCLASS
inline constexpr uint32_t kInvSrcTon = 0x48;        // ESME_RINVSRCTON
inline constexpr uint32_t kInvSrcNpi = 0x49;        // ESME_RINVSRCNPI
inline constexpr uint32_t kInvDstTon = 0x50;        // ESME_RINVDSTTON
inline constexpr uint32_t kInvDstNpi = 0x51;        // ESME_RINVDSTNPI
inline constexpr uint32_t kInvSysTyp = 0x53;        // ESME_RINVSYSTYP
inline constexpr uint32_t kInvSched = 0x61;         // ESME_RINVSCHED
inline constexpr uint32_t kInvExpiry = 0x62;        // ESME_RINVEXPIRY
inline constexpr uint32_t kInvDftMsgId = 0x69;      // ESME_RINVDFTMSGID
inline constexpr uint32_t kInvOptParStream = 0xC0;  // ESME_RINVOPTPARSTREAM
inline constexpr uint32_t kOptParNotAllwd = 0xC1;   // ESME_ROPTPARNOTALLWD
inline constexpr uint32_t kInvParLen = 0xC2;        // ESME_RINVPARLEN
}  // namespace status

struct PduHeader {
    uint32_t command_length = 0;
    uint32_t command_id = 0;
    uint32_t command_status = 0;
    uint32_t sequence_number = 0;

    friend bool operator==(const PduHeader&, const PduHeader&) = default;
};

// An optional parameter as it travels: the value holds exactly `length` octets.
struct Tlv {
    uint16_t tag = 0;
    std::vector<uint8_t> value;

    friend bool operator==(const Tlv&, const Tlv&) = default;
};

struct Pdu {
    PduHeader header;  // command_length is filled in by Encode and Decode

    // C-octet strings, held without their terminating NUL.
    std::string system_id;
    std::string password;
    std::string system_type;
    std::string address_range;
    std::string service_type;
    std::string source_addr;
    std::string destination_addr;
    std::string schedule_delivery_time;
    std::string validity_period;
    std::string message_id;

    // One-octet integers.
    uint8_t interface_version = 0;
    uint8_t addr_ton = 0;
    uint8_t addr_npi = 0;
    uint8_t source_addr_ton = 0;
    uint8_t source_addr_npi = 0;
    uint8_t dest_addr_ton = 0;
    uint8_t dest_addr_npi = 0;
    uint8_t esm_class = 0;
    uint8_t protocol_id = 0;
    uint8_t priority_flag = 0;
    uint8_t registered_delivery = 0;
    uint8_t replace_if_present_flag = 0;
    uint8_t data_coding = 0;
    uint8_t sm_default_msg_id = 0;

    std::vector<uint8_t> short_message;  // sm_length is its size
    std::vector<Tlv> tlvs;               // in wire order

    friend bool operator==(const Pdu&, const Pdu&) = default;
};

// Bit 31 marks a response; generic_nack counts as one.
constexpr bool IsResponse(uint32_t commandId) {
    return (commandId & kResponseBit) != 0;
}

// The command_id that answers `requestId` (bind_transmitter -> bind_transmitter_resp).
constexpr uint32_t ResponseIdFor(uint32_t requestId) {
    return requestId | kResponseBit;
}

}  // namespace msgrelay::smpp
