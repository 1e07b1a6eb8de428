// The debug views of a PDU: a field-by-field description walked from the PDU tables, and a hex
// view of raw bytes with the description of what they decode to. Pure functions: the caller
// writes the lines where it wants. (The packet lines of SMPPDEBUG.LOG and the masking of bind
// passwords in them belong to the debug log.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

// One line per item, '\n'-separated: first "<name> (0x%08X) status 0x%08X sequence %u", then
// "<field>: <value>" for each mandatory field of the command in table order (C-strings quoted,
// octets as 0x%02X, the short message as its length and hex), then "tlv <name> (0x%04X): ..."
// per TLV. A password reads "********" whatever its length.
std::string Describe(const Pdu& pdu);

// The hex view of raw bytes that may or may not hold a valid PDU: "<n> bytes: " and the bytes
// as "%02X" separated by spaces, then a second line with Describe of the decoded PDU, or
// "malformed, status 0x%08X" / "incomplete" when Decode does not complete. The octets of a
// secret field (the bind and outbind password), located by walking the command's table within
// the bytes given, are shown as "**", so a password never appears in either line.
std::string DescribeBytes(std::span<const uint8_t> bytes);

}  // namespace msgrelay::smpp
