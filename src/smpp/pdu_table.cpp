// The PDU tables. Field order and maximum lengths (NUL included) follow the SMPP v3.4 PDU
// layouts; each field names the command_status that reports it when it is cut off or too long.
// Where v3.4 defines no dedicated code for a field, ESME_RINVCMDLEN says the PDU is shorter
// than its command requires.
#include "smpp/pdu_table.h"

#include <array>

namespace msgrelay::smpp {
namespace {

// maxOctets counts the NUL, so system_id's 16 leaves room for 15 characters of text. Only the two
// password entries pass secret as true, which is what the describe and dump views mask.
constexpr FieldDef Text(const char* name, std::string Pdu::*member, uint16_t maxOctets,
                        uint32_t fieldStatus, bool secret = false) {
    return FieldDef{name, FieldKind::kCString, maxOctets, fieldStatus, member, nullptr, secret};
}

// A one-octet field: maxOctets is fixed at 1, the text member pointer stays null and secret keeps
// its default of false.
constexpr FieldDef Octet(const char* name, uint8_t Pdu::*member, uint32_t fieldStatus) {
    return FieldDef{name, FieldKind::kInt8, 1, fieldStatus, nullptr, member};
}

// No member pointer is set here, since the bytes live in Pdu::short_message; more than
// kMaxShortMessage (254) octets reports ESME_RINVMSGLEN.
constexpr FieldDef ShortMessage() {
    return FieldDef{"short_message", FieldKind::kShortMessage, kMaxShortMessage,
                    status::kInvMsgLen};
}

// Shared by bind_receiver, bind_transmitter and bind_transceiver; entries are listed in wire
// order, which is the order every walker of the table reads and writes them.
constexpr std::array kBindFields = {
    Text("system_id", &Pdu::system_id, 16, status::kInvSysId),
    Text("password", &Pdu::password, 9, status::kInvPaswd, true),
    Text("system_type", &Pdu::system_type, 13, status::kInvSysTyp),
    Octet("interface_version", &Pdu::interface_version, status::kBindFail),
    Octet("addr_ton", &Pdu::addr_ton, status::kInvSrcTon),
    Octet("addr_npi", &Pdu::addr_npi, status::kInvSrcNpi),
    Text("address_range", &Pdu::address_range, 41, status::kBindFail),
};

// Every bind response carries only the SMSC's system_id.
constexpr std::array kBindRespFields = {
    Text("system_id", &Pdu::system_id, 16, status::kInvSysId),
};

// outbind carries the same system_id and secret password entries as a bind, without the rest.
constexpr std::array kOutbindFields = {
    Text("system_id", &Pdu::system_id, 16, status::kInvSysId),
    Text("password", &Pdu::password, 9, status::kInvPaswd, true),
};

// submit_sm and deliver_sm share one layout.
constexpr std::array kShortMessageFields = {
    Text("service_type", &Pdu::service_type, 6, status::kInvSerTyp),
    Octet("source_addr_ton", &Pdu::source_addr_ton, status::kInvSrcTon),
    Octet("source_addr_npi", &Pdu::source_addr_npi, status::kInvSrcNpi),
    Text("source_addr", &Pdu::source_addr, 21, status::kInvSrcAdr),
    Octet("dest_addr_ton", &Pdu::dest_addr_ton, status::kInvDstTon),
    Octet("dest_addr_npi", &Pdu::dest_addr_npi, status::kInvDstNpi),
    Text("destination_addr", &Pdu::destination_addr, 21, status::kInvDstAdr),
    Octet("esm_class", &Pdu::esm_class, status::kInvEsmClass),
    Octet("protocol_id", &Pdu::protocol_id, status::kInvCmdLen),
    Octet("priority_flag", &Pdu::priority_flag, status::kInvPrtFlg),
    Text("schedule_delivery_time", &Pdu::schedule_delivery_time, 17, status::kInvSched),
    Text("validity_period", &Pdu::validity_period, 17, status::kInvExpiry),
    Octet("registered_delivery", &Pdu::registered_delivery, status::kInvRegDlvFlg),
    Octet("replace_if_present_flag", &Pdu::replace_if_present_flag, status::kInvRepFlag),
    Octet("data_coding", &Pdu::data_coding, status::kInvCmdLen),
    Octet("sm_default_msg_id", &Pdu::sm_default_msg_id, status::kInvDftMsgId),
    ShortMessage(),
};

// Unlike submit_sm and deliver_sm, data_sm allows 65-octet addresses, carries no short_message,
// and has only three one-octet fields after the destination address.
constexpr std::array kDataSmFields = {
    Text("service_type", &Pdu::service_type, 6, status::kInvSerTyp),
    Octet("source_addr_ton", &Pdu::source_addr_ton, status::kInvSrcTon),
    Octet("source_addr_npi", &Pdu::source_addr_npi, status::kInvSrcNpi),
    Text("source_addr", &Pdu::source_addr, 65, status::kInvSrcAdr),
    Octet("dest_addr_ton", &Pdu::dest_addr_ton, status::kInvDstTon),
    Octet("dest_addr_npi", &Pdu::dest_addr_npi, status::kInvDstNpi),
    Text("destination_addr", &Pdu::destination_addr, 65, status::kInvDstAdr),
    Octet("esm_class", &Pdu::esm_class, status::kInvEsmClass),
    Octet("registered_delivery", &Pdu::registered_delivery, status::kInvRegDlvFlg),
    Octet("data_coding", &Pdu::data_coding, status::kInvCmdLen),
};

// The three message responses carry only message_id, up to 64 characters plus the NUL.
constexpr std::array kMessageIdFields = {
    Text("message_id", &Pdu::message_id, 65, status::kInvMsgId),
};

// Used by commands that are header only: generic_nack, unbind, enquire_link and their responses.
constexpr std::span<const FieldDef> kNoFields{};

// Every response may carry optional parameters after its mandatory fields: SMPP 5.0 defines
// them for submit_sm_resp and deliver_sm_resp, and many 3.4 SMSCs append them as well. They are
// read (and their lengths checked) like those of a request, and otherwise left alone.
const std::array kPdus = {
    PduDef{command::kGenericNack, "generic_nack", kNoFields, true},
    PduDef{command::kBindReceiver, "bind_receiver", kBindFields, false},
    PduDef{command::kBindReceiverResp, "bind_receiver_resp", kBindRespFields, true},
    PduDef{command::kBindTransmitter, "bind_transmitter", kBindFields, false},
    PduDef{command::kBindTransmitterResp, "bind_transmitter_resp", kBindRespFields, true},
    PduDef{command::kBindTransceiver, "bind_transceiver", kBindFields, false},
    PduDef{command::kBindTransceiverResp, "bind_transceiver_resp", kBindRespFields, true},
    PduDef{command::kOutbind, "outbind", kOutbindFields, false},
    PduDef{command::kSubmitSm, "submit_sm", kShortMessageFields, true},
    PduDef{command::kSubmitSmResp, "submit_sm_resp", kMessageIdFields, true},
    PduDef{command::kDeliverSm, "deliver_sm", kShortMessageFields, true},
    PduDef{command::kDeliverSmResp, "deliver_sm_resp", kMessageIdFields, true},
    PduDef{command::kDataSm, "data_sm", kDataSmFields, true},
    PduDef{command::kDataSmResp, "data_sm_resp", kMessageIdFields, true},
    PduDef{command::kUnbind, "unbind", kNoFields, false},
    PduDef{command::kUnbindResp, "unbind_resp", kNoFields, true},
    PduDef{command::kEnquireLink, "enquire_link", kNoFields, false},
    PduDef{command::kEnquireLinkResp, "enquire_link_resp", kNoFields, true},
};

}  // namespace

// Linear search over the 18 entries; the command ids are distinct, and the pointer refers to a
// static table, so it stays valid for the life of the program.
const PduDef* FindPduDef(uint32_t commandId) {
    for (const PduDef& def : kPdus) {
        if (def.commandId == commandId) {
            return &def;
        }
    }
    return nullptr;
}

const char* CommandName(uint32_t commandId) {
    // Never returns null, so the result can go straight into formatted output.
    const PduDef* def = FindPduDef(commandId);
    return def != nullptr ? def->name : "unknown";
}

}  // namespace msgrelay::smpp
