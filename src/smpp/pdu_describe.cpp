/*
 * Renders PDUs as text for the debug log. Describe gives the header on one line, then one line per
 * field in the command's table and one per TLV, with secret C-string fields shown as asterisks.
 * DescribeBytes prints the raw octets in hex with the octets of secret fields masked as "**", then
 * decodes the bytes and appends the description, "incomplete" or the malformed status.
 * SecretOctets walks the field table over the raw bytes on its own, so masking also covers PDUs
 * that do not decode.
 */
#include "smpp/pdu_describe.h"

#include <algorithm>
#include <cstdio>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_table.h"
#include "smpp/pdu_tlv.h"

namespace msgrelay::smpp {
namespace {

// Uppercase hex separated by spaces with none in front: {0x0A, 0xFF} gives "0A FF". cell holds "
// XX" and its NUL.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += cell;
    }
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Control bytes, non-ASCII bytes, quotes and backslashes become \xHH, so a newline shows
        // as \x0A and each field stays on one line.
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string DescribeField(const FieldDef& field, const Pdu& pdu) {
    std::string line = field.name;
    line += ": ";
    char number[8];
    switch (field.kind) {
        case FieldKind::kCString:
            // A secret field's text is never printed, not even its length.
            line += field.secret ? std::string("********") : Quoted(pdu.*field.text);
            break;
        case FieldKind::kInt8:
            std::snprintf(number, sizeof number, "0x%02X", pdu.*field.octet);
            line += number;
            break;
        case FieldKind::kShortMessage:
            line += "sm_length " + std::to_string(pdu.short_message.size());
            if (!pdu.short_message.empty()) {
                line += ", " + Hex(pdu.short_message);
            }
            break;
    }
    return line;
}

std::string DescribeTlv(const Tlv& tlv) {
    const TlvDef* def = FindTlvDef(tlv.tag);
    char head[64];
    std::snprintf(head, sizeof head,
                  "tlv %s (0x%04X) length %zu: ", def != nullptr ? def->name : "unknown", tlv.tag,
                  tlv.value.size());
    std::string line = head;
    if (def != nullptr && def->kind == TlvKind::kCString) {
        // A C-string TLV is shown up to its first NUL, or in full when it has none.
        const auto nul = std::find(tlv.value.begin(), tlv.value.end(), uint8_t{0});
        line += Quoted(std::string(tlv.value.begin(), nul));
    } else {
        line += Hex(tlv.value);
    }
    return line;
}

// Marks the octets of every secret C-string of the PDU at the front of `bytes`, walking the
// command's field table and never reading past the bytes given or the command_length. A secret
// without its NUL is marked up to its maximum or the end, whichever comes first.
std::vector<bool> SecretOctets(std::span<const uint8_t> bytes) {
    std::vector<bool> secret(bytes.size(), false);
    const auto header = DecodeHeader(bytes);
    const PduDef* def = header ? FindPduDef(header->command_id) : nullptr;
    if (def == nullptr) {
        return secret;
    }
    // command_length narrows the walk only when it is at least a header and shorter than the bytes
    // given; otherwise the end of the bytes bounds it.
    const size_t end =
        header->command_length >= kHeaderSize && header->command_length < bytes.size()
            ? header->command_length
            : bytes.size();
    size_t at = kHeaderSize;
    for (const FieldDef& field : def->fields) {
        if (at >= end) {
            break;
        }
        // Int8 and short_message fields are never masked; they are stepped over by their encoded
        // size, and the loop check stops the walk once at reaches end.
        if (field.kind == FieldKind::kInt8) {
            at += 1;
            continue;
        }
        if (field.kind == FieldKind::kShortMessage) {
            at += 1 + bytes[at];
            continue;
        }
        // The NUL search stops at the field's maximum or at end, whichever comes first.
        const size_t window = std::min<size_t>(end - at, field.maxOctets);
        size_t length = 0;
        while (length < window && bytes[at + length] != 0) {
            ++length;
        }
        if (field.secret) {
            std::fill(secret.begin() + at, secret.begin() + at + length, true);
        }
        if (length == window) {
            break;  // no terminator: the fields after this one have no known place
        }
        at += length + 1;
    }
    return secret;
}

}  // namespace

std::string Describe(const Pdu& pdu) {
    char head[96];
    std::snprintf(head, sizeof head, "%s (0x%08X) status 0x%08X sequence %u",
                  CommandName(pdu.header.command_id), pdu.header.command_id,
                  pdu.header.command_status, pdu.header.sequence_number);
    std::string out = head;
    if (const PduDef* def = FindPduDef(pdu.header.command_id)) {
        for (const FieldDef& field : def->fields) {
            out += '\n';
            out += DescribeField(field, pdu);
        }
    }
    for (const Tlv& tlv : pdu.tlvs) {
        out += '\n';
        out += DescribeTlv(tlv);
    }
    return out;
}

std::string DescribeBytes(std::span<const uint8_t> bytes) {
    // The mask is computed from the raw bytes before decoding, so it holds even when Decode fails.
    const std::vector<bool> secret = SecretOctets(bytes);
    std::string out = std::to_string(bytes.size()) + " bytes:";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
        out += secret[i] ? " **" : cell;
    }
    out += '\n';
    // Decoding the same bytes again adds the readable form beneath the hex.
    const DecodeResult decoded = Decode(bytes);
    switch (decoded.outcome) {
        case DecodeOutcome::kComplete:
            return out + Describe(decoded.pdu);
        case DecodeOutcome::kNeedMore:
            return out + "incomplete";
        case DecodeOutcome::kMalformed: {
            char line[40];
            std::snprintf(line, sizeof line, "malformed, status 0x%08X", decoded.status);
            return out + line;
        }
    }
    return out;
}

}  // namespace msgrelay::smpp
