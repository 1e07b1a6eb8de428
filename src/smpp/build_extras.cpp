/*
 * Shared steps for building outbound PDUs. Two functions derive the SMPP message_state of a
 * receipt from the state flags and, in one of them, the receipt's "stat:" text. SMPPOption_ items
 * and default options are turned into TLVs through the option table. The body is placed in
 * short_message or message_payload by size. Input that cannot be built is refused early with a
 * status and a note, and an encode trial maps a whole-PDU size failure to a message-length status.
 */
#include "smpp/build_extras.h"

#include <strings.h>

#include <array>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/pdulink.h"
#include "smpp/smpp_options.h"

namespace msgrelay::smpp {

namespace {

constexpr std::string_view kOptionItemPrefix = "SMPPOption_";
constexpr size_t kMaxOptionPartLength = 99;

struct StateWord {
    std::string_view word;
    uint8_t state;
};

// No word is a prefix of another, so the order does not matter.
constexpr std::array kStateWords = {
    StateWord{"ENROUTE", 1}, StateWord{"DELIV", 2},   StateWord{"EXPIRE", 3},
    StateWord{"DELETE", 4},  StateWord{"UNDELIV", 5}, StateWord{"ACCEPT", 6},
    StateWord{"UNKNOWN", 7}, StateWord{"REJECT", 8},
};

// The comparison is case-insensitive and limited to the prefix length. A text shorter than the
// prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// This is a linear scan from the start that returns the first case-insensitive match or npos. An
// empty `what` matches at 0.
size_t FindNoCase(std::string_view text, std::string_view what) {
    for (size_t at = 0; at + what.size() <= text.size(); ++at) {
        if (StartsWithNoCase(text.substr(at), what)) {
            return at;
        }
    }
    return std::string_view::npos;
}

constexpr unsigned kStateFlags =
    PDULINK_FLAG_DELIVERED | PDULINK_FLAG_ENROUTE | PDULINK_FLAG_FAILED;

// Name and value are each cut to 99 characters before lookup. An unknown name, or an entry with
// tag 0, is dropped without a note. Only a value that fails its type conversion is reported.
void AppendOne(std::vector<Tlv>& tlvs, std::string_view name, std::string_view value,
               std::vector<std::string>& notes) {
    name = name.substr(0, kMaxOptionPartLength);
    value = value.substr(0, kMaxOptionPartLength);
    const std::optional<OptionDef> def = FindOptionByName(name);
    if (!def || def->tag == 0) {
        return;
    }
    if (std::optional<Tlv> tlv = OptionTlv(*def, value)) {
        tlvs.push_back(std::move(*tlv));
    } else {
        notes.push_back("Option " + std::string(name) + " left out: value does not fit its type");
    }
}

}  // namespace

// ENROUTE takes precedence over FAILED, which takes precedence over DELIVERED. For example,
// ENROUTE|FAILED gives 1. Without any state flag, nullopt is returned.
std::optional<uint8_t> ForwardedReceiptState(unsigned flags) {
    if ((flags & kStateFlags) == 0) {
        return std::nullopt;
    }
    if ((flags & PDULINK_FLAG_ENROUTE) != 0) {
        return 1;
    }
    if ((flags & PDULINK_FLAG_FAILED) != 0) {
        return 5;
    }
    return 2;
}

std::optional<uint8_t> DeliverReceiptState(unsigned flags, std::string_view text) {
    if ((flags & kStateFlags) == 0) {
        return std::nullopt;
    }
    // Only the first "stat:" is examined. Its following word is matched by case-insensitive
    // prefix, so "stat:DELIVRD" gives 2 and "stat:undeliv" gives 5.
    if (const size_t at = FindNoCase(text, "stat:"); at != std::string_view::npos) {
        const std::string_view word = text.substr(at + 5);
        for (const StateWord& state : kStateWords) {
            if (StartsWithNoCase(word, state.word)) {
                return state.state;
            }
        }
    }
    // When no state word is recognised, the state comes from the flags in the same precedence as
    // ForwardedReceiptState. A failed receipt becomes expired (3) if "stat:EXPIRED" appears
    // anywhere in the text.
    if ((flags & PDULINK_FLAG_ENROUTE) != 0) {
        return 1;
    }
    if ((flags & PDULINK_FLAG_FAILED) != 0) {
        return FindNoCase(text, "stat:EXPIRED") != std::string_view::npos ? 3 : 5;
    }
    return 2;
}

void AppendOptionTlvs(std::vector<Tlv>& tlvs, std::string_view options,
                      std::string_view defaultOptions, std::vector<std::string>& notes) {
    for (const std::string_view item : SplitOptionItems(options)) {
        // Only items starting with SMPPOption_ (any case) and containing "=" are used. The rest of
        // the message options are left to other readers.
        if (!StartsWithNoCase(item, kOptionItemPrefix)) {
            continue;
        }
        const std::string_view rest = item.substr(kOptionItemPrefix.size());
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        AppendOne(tlvs, rest.substr(0, equals), rest.substr(equals + 1), notes);
    }
    for (const std::string_view item : SplitOptionItems(defaultOptions)) {
        const size_t equals = item.find('=');
        if (equals == 0 || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = item.substr(0, equals);
        // A default is skipped when "name=" appears anywhere in the message options,
        // case-insensitively. An explicit SMPPOption_ item therefore overrides it, and default
        // TLVs always come after the explicit ones.
        if (FindNoCase(options, std::string(name) + "=") != std::string_view::npos) {
            continue;
        }
        AppendOne(tlvs, name, item.substr(equals + 1), notes);
    }
}

void PlaceBody(Pdu& pdu, std::vector<uint8_t> body, size_t shortLimit) {
    // The body goes in short_message only when it is within both the caller's limit and the
    // sm_length maximum. Otherwise short_message is cleared and the whole body becomes
    // message_payload.
    if (body.size() <= shortLimit && body.size() <= kMaxShortMessage) {
        pdu.short_message = std::move(body);
    } else {
        pdu.short_message.clear();
        pdu.tlvs.push_back(MakeTlvOctets(tag::kMessagePayload, body));
    }
}

uint32_t CheckEncodable(const Pdu& pdu) {
    const uint32_t why = Encode(pdu).status;
    // Only the size of the whole PDU yields ESME_RINVCMDLEN when building; for the sender that
    // is a message too long to go.
    return why == status::kInvCmdLen ? status::kInvMsgLen : why;
}

// The returned PDU is default-constructed and carries only the status and a single note.
BuiltPdu Refused(uint32_t why, std::string note) {
    BuiltPdu built;
    built.status = why;
    built.notes.push_back(std::move(note));
    return built;
}

std::optional<BuiltPdu> RefuseUnbuildableInput(const OutboundMessage& message) {
    constexpr size_t kMaxUdhHex = 2 * 256;      // a length octet and up to 255 octets
    constexpr size_t kMaxMessageInput = 16384;  // far beyond what one PDU can carry
    // For example, 514 hex characters would be a length octet plus 256 octets, so the input is
    // refused before any parsing.
    if (message.udhHex.size() > kMaxUdhHex || message.message.size() > kMaxMessageInput) {
        return Refused(status::kInvMsgLen, "Message data too long");
    }
    // Data coding and protocol id must fit one octet, because the builders cast them to uint8_t.
    if (message.dataCoding < 0 || message.dataCoding > 0xFF || message.protocolId < 0 ||
        message.protocolId > 0xFF) {
        return Refused(status::kSysErr, "Invalid protocol id or data coding");
    }
    return std::nullopt;
}

}  // namespace msgrelay::smpp
