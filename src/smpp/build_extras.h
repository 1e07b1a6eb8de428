// Optional parameters that outbound messages carry besides their user data: the receipt state
// and id of a forwarded receipt, the options named in the message's options text and in the
// route's DefaultSMPPOptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smpp/outbound_message.h"
#include "smpp/pdu_types.h"
#include "smpp/submit_builder.h"

namespace msgrelay::smpp {

// A PDU that is not built: `why` as its status, `note` for the debug log.
BuiltPdu Refused(uint32_t why, std::string note);

// The refusal of input no PDU can carry (a UDH or message text far over any limit, a protocol id
// or data coding outside one octet), or nullopt when the input may be built.
std::optional<BuiltPdu> RefuseUnbuildableInput(const OutboundMessage& message);

// message_state of a receipt forwarded to an SMSC: en route (flag 0x10) 1, failed (0x20) 5,
// delivered 2; nullopt when no state flag is set.
std::optional<uint8_t> ForwardedReceiptState(unsigned flags);

// message_state of a receipt sent to a client of the gateway's server: from the word after
// "stat:" in the receipt text (ENROUTE 1, DELIV 2, EXPIRE 3, DELETE 4, UNDELIV 5, ACCEPT 6,
// UNKNOWN 7, REJECT 8, compared as prefixes without regard to case), else from the state flags;
// nullopt when no state flag is set.
std::optional<uint8_t> DeliverReceiptState(unsigned flags, std::string_view text);

// Appends the TLV of each "SMPPOption_<name>=<value>" item of `options` whose definition has a
// tag, then of each "<name>=<value>" item of `defaultOptions` whose name the options text does
// not already give ("<name>=" anywhere in it). Names and values are cut to 99 characters.
// Items whose value does not fit their definition are left out and named in `notes`.
void AppendOptionTlvs(std::vector<Tlv>& tlvs, std::string_view options,
                      std::string_view defaultOptions, std::vector<std::string>& notes);

// Puts `body` into short_message when it is at most `shortLimit` octets (and within the 254 of
// sm_length), else into a message_payload TLV with sm_length 0.
void PlaceBody(Pdu& pdu, std::vector<uint8_t> body, size_t shortLimit);

// status::kOk when the PDU can be encoded, else the status to report instead of sending: the
// first field that does not fit, or ESME_RINVMSGLEN for a PDU over the size limit.
uint32_t CheckEncodable(const Pdu& pdu);

}  // namespace msgrelay::smpp
