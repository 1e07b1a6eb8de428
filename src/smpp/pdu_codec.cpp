// Encode and Decode walk the same field table. Every read is bounded by the PDU's
// command_length (never by the caller's buffer) and every length is checked before a string
// or vector is sized from it.
#include "smpp/pdu_codec.h"

#include <cstring>

#include "smpp/pdu_table.h"
#include "smpp/pdu_tlv.h"

namespace msgrelay::smpp {
namespace {

// Big-endian; the caller guarantees four readable bytes.
uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The header goes with the result so a generic_nack can echo its sequence number, and bytesUsed
// tells the stream how far to skip.
DecodeResult Malformed(uint32_t why, size_t bytesUsed, const PduHeader& header) {
    DecodeResult result;
    result.outcome = DecodeOutcome::kMalformed;
    result.status = why;
    result.bytesUsed = bytesUsed;
    result.pdu.header = header;
    return result;
}

// Reads one mandatory field at body[at]; returns status::kOk and advances `at`, or the
// field's status when it overruns the body or its maximum.
uint32_t ReadField(const FieldDef& field, std::span<const uint8_t> body, size_t& at, Pdu& pdu) {
    // at never exceeds body.size(), because each branch advances only within left.
    const size_t left = body.size() - at;
    switch (field.kind) {
        case FieldKind::kCString: {
            // maxOctets counts the NUL. With maxOctets 16 and 20 bytes left, a 15-character string
            // and its NUL fit, but 16 bytes without a NUL are refused.
            const size_t window = left < field.maxOctets ? left : field.maxOctets;
            const void* nul = std::memchr(body.data() + at, 0, window);
            if (nul == nullptr) {
                return field.status;
            }
            const size_t length = static_cast<const uint8_t*>(nul) - (body.data() + at);
            (pdu.*field.text).assign(reinterpret_cast<const char*>(body.data() + at), length);
            at += length + 1;
            return status::kOk;
        }
        case FieldKind::kInt8:
            if (left < 1) {
                return field.status;
            }
            pdu.*field.octet = body[at++];
            return status::kOk;
        case FieldKind::kShortMessage: {
            if (left < 1) {
                return field.status;
            }
            const size_t smLength = body[at];
            // left is at least 1 here, so left - 1 cannot wrap. With left 5 and sm_length 5, only
            // 4 octets follow and the field is refused.
            if (smLength > field.maxOctets || smLength > left - 1) {
                return field.status;
            }
            pdu.short_message.assign(body.begin() + at + 1, body.begin() + at + 1 + smLength);
            at += 1 + smLength;
            return status::kOk;
        }
    }
    // Reached only for a kind that no case handles.
    return status::kSysErr;
}

uint32_t ReadTlvs(std::span<const uint8_t> body, size_t at, std::vector<Tlv>& tlvs) {
    while (at < body.size()) {
        if (body.size() - at < 4) {
            return status::kInvOptParStream;
        }
        // Each TLV is a big-endian 16-bit tag and a 16-bit length, then the value.
        const uint16_t tlvTag = static_cast<uint16_t>((body[at] << 8) | body[at + 1]);
        const size_t length = (size_t{body[at + 2]} << 8) | body[at + 3];
        at += 4;
        // Compared with what remains after the 4-byte header: 6 bytes left and length 3 leave only
        // 2 after the header, so the stream is refused.
        if (length > body.size() - at) {
            return status::kInvOptParStream;
        }
        Tlv tlv{tlvTag, std::vector<uint8_t>(body.begin() + at, body.begin() + at + length)};
        // The first TLV that CheckTlvLength rejects stops the decode with its status.
        if (const uint32_t check = CheckTlvLength(tlv); check != status::kOk) {
            return check;
        }
        tlvs.push_back(std::move(tlv));
        at += length;
    }
    return status::kOk;
}

// The encoded size of one field, or 0 when the value cannot be written (with *why set).
size_t FieldSize(const FieldDef& field, const Pdu& pdu, uint32_t& why) {
    switch (field.kind) {
        case FieldKind::kCString: {
            const std::string& text = pdu.*field.text;
            // The +1 counts the terminating NUL against maxOctets; an embedded NUL would end the
            // string early on the wire.
            if (text.size() + 1 > field.maxOctets || text.find('\0') != std::string::npos) {
                why = field.status;
                return 0;
            }
            return text.size() + 1;
        }
        case FieldKind::kInt8:
            return 1;
        case FieldKind::kShortMessage:
            // WriteField writes this length as a single octet and relies on this check.
            if (pdu.short_message.size() > field.maxOctets) {
                why = field.status;
                return 0;
            }
            return 1 + pdu.short_message.size();
    }
    why = status::kSysErr;
    return 0;
}

// Performs no checks: Encode calls this only after FieldSize has accepted every field.
void WriteField(const FieldDef& field, const Pdu& pdu, std::vector<uint8_t>& out) {
    switch (field.kind) {
        case FieldKind::kCString: {
            const std::string& text = pdu.*field.text;
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
            break;
        }
        case FieldKind::kInt8:
            out.push_back(pdu.*field.octet);
            break;
        case FieldKind::kShortMessage:
            out.push_back(static_cast<uint8_t>(pdu.short_message.size()));
            out.insert(out.end(), pdu.short_message.begin(), pdu.short_message.end());
            break;
    }
}

}  // namespace

std::optional<PduHeader> DecodeHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    return PduHeader{ReadU32(bytes.data()), ReadU32(bytes.data() + 4), ReadU32(bytes.data() + 8),
                     ReadU32(bytes.data() + 12)};
}

DecodeResult Decode(std::span<const uint8_t> bytes) {
    // Without four bytes there is no command_length yet, so the result is kNeedMore.
    if (bytes.size() < 4) {
        return DecodeResult{};
    }
    const uint32_t commandLength = ReadU32(bytes.data());
    // Checked before the rest of the PDU arrives, so a length such as 0x00100001 is refused as
    // soon as its four bytes are in, with bytesUsed 0.
    if (commandLength < kHeaderSize || commandLength > kMaxPduSize) {
        PduHeader partial;
        partial.command_length = commandLength;
        // The full header is echoed when 16 bytes are present; otherwise only command_length is
        // set.
        if (const auto header = DecodeHeader(bytes)) {
            partial = *header;
        }
        return Malformed(status::kInvCmdLen, 0, partial);
    }
    if (bytes.size() < commandLength) {
        return DecodeResult{};
    }
    // This cannot fail: commandLength is at least 16, and the bytes hold at least commandLength.
    const PduHeader header = *DecodeHeader(bytes);
    const PduDef* def = FindPduDef(header.command_id);
    if (def == nullptr) {
        return Malformed(status::kInvCmdId, commandLength, header);
    }

    DecodeResult result;
    result.pdu.header = header;
    const std::span<const uint8_t> body = bytes.subspan(kHeaderSize, commandLength - kHeaderSize);
    const bool bodilessError = IsResponse(header.command_id) && header.command_status != 0;
    // Only an error response with an empty body skips the field table; an error response that
    // carries a body is decoded normally.
    if (!(body.empty() && bodilessError)) {
        size_t at = 0;
        for (const FieldDef& field : def->fields) {
            if (const uint32_t why = ReadField(field, body, at, result.pdu); why != status::kOk) {
                return Malformed(why, commandLength, header);
            }
        }
        // Leftover bytes are read as TLVs only for commands that take them; otherwise
        // command_length is wrong.
        if (at < body.size()) {
            if (!def->takesTlvs) {
                return Malformed(status::kInvCmdLen, commandLength, header);
            }
            if (const uint32_t why = ReadTlvs(body, at, result.pdu.tlvs); why != status::kOk) {
                return Malformed(why, commandLength, header);
            }
        }
    }
    result.outcome = DecodeOutcome::kComplete;
    result.bytesUsed = commandLength;
    return result;
}

// Validates and sizes every part before writing a byte, so a refusal builds nothing and the
// reserve is exact.
EncodeResult Encode(const Pdu& pdu) {
    EncodeResult result;
    const PduDef* def = FindPduDef(pdu.header.command_id);
    if (def == nullptr) {
        result.status = status::kInvCmdId;
        return result;
    }
    size_t total = kHeaderSize;
    for (const FieldDef& field : def->fields) {
        uint32_t why = status::kOk;
        const size_t size = FieldSize(field, pdu, why);
        if (why != status::kOk) {
            result.status = why;
            return result;
        }
        total += size;
    }
    if (!pdu.tlvs.empty() && !def->takesTlvs) {
        result.status = status::kOptParNotAllwd;
        return result;
    }
    for (const Tlv& tlv : pdu.tlvs) {
        if (const uint32_t why = CheckTlvLength(tlv); why != status::kOk) {
            result.status = why;
            return result;
        }
        // 4 covers the tag and the length octets.
        total += 4 + tlv.value.size();
    }
    if (total > kMaxPduSize) {
        result.status = status::kInvCmdLen;
        return result;
    }

    result.bytes.reserve(total);
    // command_length is the computed total; pdu.header.command_length is not read.
    AppendU32(result.bytes, static_cast<uint32_t>(total));
    AppendU32(result.bytes, pdu.header.command_id);
    AppendU32(result.bytes, pdu.header.command_status);
    AppendU32(result.bytes, pdu.header.sequence_number);
    for (const FieldDef& field : def->fields) {
        WriteField(field, pdu, result.bytes);
    }
    for (const Tlv& tlv : pdu.tlvs) {
        AppendU16(result.bytes, tlv.tag);
        // The total is at most kMaxPduSize, so the 16-bit cast cannot truncate a value length.
        AppendU16(result.bytes, static_cast<uint16_t>(tlv.value.size()));
        result.bytes.insert(result.bytes.end(), tlv.value.begin(), tlv.value.end());
    }
    return result;
}

std::vector<uint8_t> EncodeHeaderOnly(uint32_t commandId, uint32_t commandStatus,
                                      uint32_t sequenceNumber) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize);
    AppendU32(out, kHeaderSize);
    AppendU32(out, commandId);
    AppendU32(out, commandStatus);
    AppendU32(out, sequenceNumber);
    return out;
}

}  // namespace msgrelay::smpp
