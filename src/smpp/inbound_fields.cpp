#include "smpp/inbound_fields.h"

#include <algorithm>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_table.h"

namespace msgrelay::smpp {
namespace {

// A cursor over the PDU that never moves past its end.
class FieldReader {
public:
    explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Position() const { return position_; }
    size_t Remaining() const { return bytes_.size() - position_; }

    bool ReadOctet(uint8_t& out) {
        if (Remaining() < 1) {
            return false;
        }
        out = bytes_[position_++];
        return true;
    }

    // Reads to the NUL and keeps at most `maxOctets` - 1 characters. False (nothing consumed)
    // when the PDU ends before the NUL.
    bool ReadCString(std::string& out, size_t maxOctets) {
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(position_);
        const auto nul = std::find(begin, bytes_.end(), uint8_t{0});
        if (nul == bytes_.end()) {
            return false;
        }
        const size_t length = static_cast<size_t>(nul - begin);
        const size_t kept = std::min(length, maxOctets > 0 ? maxOctets - 1 : 0);
        out.assign(begin, begin + static_cast<std::ptrdiff_t>(kept));
        position_ += length + 1;
        return true;
    }

    // sm_length and that many octets; false (nothing kept) when they are not all there.
    bool ReadShortMessage(std::vector<uint8_t>& out) {
        if (Remaining() < 1) {
            return false;
        }
        const uint8_t length = bytes_[position_];
        if (Remaining() - 1 < length) {
            position_ = bytes_.size();
            return false;
        }
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + 1);
        out.assign(begin, begin + length);
        position_ += 1 + size_t{length};
        return true;
    }

    uint16_t Peek16() const {
        return static_cast<uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
    }

    void Skip(size_t count) { position_ += std::min(count, Remaining()); }

    std::span<const uint8_t> Take(size_t count) {
        const auto taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Tags 0x0000-0x0004 are not defined optional parameters: seeing one first means a peer put one
// byte too many after short_message.
constexpr uint16_t kFirstPlausibleTag = 5;

void WalkTlvs(FieldReader& reader, std::vector<Tlv>& tlvs) {
    if (reader.Remaining() >= 2 && reader.Peek16() < kFirstPlausibleTag) {
        reader.Skip(1);
    }
    while (reader.Remaining() >= 4) {
        const uint16_t tlvTag = reader.Peek16();
        reader.Skip(2);
        const uint16_t length = reader.Peek16();
        reader.Skip(2);
        if (reader.Remaining() < length) {
            return;  // the value runs past the PDU: the list ends here
        }
        const auto value = reader.Take(length);
        tlvs.push_back(Tlv{tlvTag, std::vector<uint8_t>(value.begin(), value.end())});
    }
}

bool IsMessageCommand(uint32_t commandId) {
    return commandId == command::kDeliverSm || commandId == command::kSubmitSm ||
           commandId == command::kDataSm;
}

}  // namespace

Pdu WalkInboundFields(std::span<const uint8_t> pdu) {
    Pdu record;
    const std::optional<PduHeader> header = DecodeHeader(pdu);
    if (!header) {
        return record;
    }
    record.header = *header;
    // Bytes after command_length belong to the next PDU; a command_length that claims more than
    // was given (or less than a header) is not trusted.
    if (header->command_length >= kHeaderSize && header->command_length < pdu.size()) {
        pdu = pdu.first(header->command_length);
    }
    const PduDef* def = FindPduDef(header->command_id);
    if (def == nullptr || !IsMessageCommand(header->command_id)) {
        return record;
    }

    FieldReader reader(pdu.subspan(kHeaderSize));
    for (const FieldDef& field : def->fields) {
        bool complete = false;
        switch (field.kind) {
            case FieldKind::kCString:
                complete = reader.ReadCString(record.*field.text, field.maxOctets);
                break;
            case FieldKind::kInt8:
                complete = reader.ReadOctet(record.*field.octet);
                break;
            case FieldKind::kShortMessage:
                complete = reader.ReadShortMessage(record.short_message);
                break;
        }
        if (!complete) {
            return record;
        }
    }
    WalkTlvs(reader, record.tlvs);
    return record;
}

}  // namespace msgrelay::smpp
