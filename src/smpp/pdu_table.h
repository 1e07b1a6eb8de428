// The one description of every SMPP PDU the library knows: its command id, its name and the
// ordered list of its mandatory fields with their SMPP v3.4 limits. Encode, Decode, Describe and
// the password masking of the dump all walk these tables, so they cannot disagree on a layout.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

enum class FieldKind : uint8_t {
    kCString,       // NUL-terminated; maxOctets counts the NUL
    kInt8,          // one octet
    kShortMessage,  // smLength (one octet) followed by that many octets, at most maxOctets
};

struct FieldDef {
    const char* name;
    FieldKind kind;
    uint16_t maxOctets;
    uint32_t status;  // command_status for a value that overruns the PDU or its maximum
    std::string Pdu::*text = nullptr;  // kCString
    uint8_t Pdu::*octet = nullptr;     // kInt8
    bool secret = false;               // masked in dumps and descriptions
};

struct PduDef {
    uint32_t commandId;
    const char* name;
    std::span<const FieldDef> fields;
    bool takesTlvs;  // optional parameters may follow the mandatory fields
};

// The table entry for `commandId`, or nullptr for a command the library does not know.
const PduDef* FindPduDef(uint32_t commandId);

// "submit_sm" for 0x00000004; "unknown" for an id without a table entry.
const char* CommandName(uint32_t commandId);

}  // namespace msgrelay::smpp
