/*
 * Builds and parses CIMD2 frames against the operation and parameter tables. Encode lays out the
 * header, each non-empty value in table order and the checksum. Decode checks length, header and
 * checksum before it matches each "PPP:value" item to its table slot. CimdMessage keeps one value
 * per table parameter, and Get, Set, Encode and Decode all map a code to its slot through IndexOf.
 * MaskedFrameText works byte by byte on raw text and needs no table.
 */
#include "tellink/cimd_codec.h"

#include <cstdio>

namespace msgrelay::tellink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    // An empty field is not all digits, so a missing header part fails instead of reading as zero.
    return !text.empty();
}

int DigitsValue(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True when `value` fits the parameter's class and size. Empty fits every parameter.
bool ValueFits(const ParamDef& param, std::string_view value) {
    if (value.size() > param.maxChars) {
        return false;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (param.paramClass) {
            case ParamClass::kDigits:
                if (!IsDigit(c)) {
                    return false;
                }
                break;
            case ParamClass::kAddress:
                // An address may start with one '+' only when digits follow it: "+31" passes,
                // while a lone "+" or "3+1" fails.
                if (!IsDigit(c) && !(c == '+' && i == 0 && value.size() > 1)) {
                    return false;
                }
                break;
            case ParamClass::kHex:
                if (!IsHexDigit(c)) {
                    return false;
                }
                break;
            case ParamClass::kText:
                // Text takes printable ASCII 0x20..0x7E plus CR and LF; a TAB inside a value would
                // split the item, and any byte above 0x7E is refused.
                if (byte > 0x7E || (byte < 0x20 && c != '\r' && c != '\n')) {
                    return false;
                }
                break;
        }
    }
    return true;
}

// The unsigned sum is cut to its low eight bits, which is the modulo 256 the checksum takes; bytes
// 0x02, 0x30 and 0x33 give 0x65.
uint8_t Sum(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

int IndexOf(const OperationDef& def, int code) {
    for (size_t i = 0; i < def.params.size(); ++i) {
        if (def.params[i] == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

std::string_view CimdMessage::Get(int code) const {
    if (def == nullptr) {
        return {};
    }
    const int index = IndexOf(*def, code);
    // values may be shorter than the table in a message built by hand, so an index past its end
    // reads as absent.
    return index < 0 || static_cast<size_t>(index) >= values.size()
               ? std::string_view()
               : std::string_view(values[static_cast<size_t>(index)]);
}

bool CimdMessage::Set(int code, std::string value) {
    if (def == nullptr) {
        return false;
    }
    const int index = IndexOf(*def, code);
    if (index < 0) {
        return false;
    }
    values.resize(def->params.size());
    values[static_cast<size_t>(index)] = std::move(value);
    return true;
}

CimdMessage MakeMessage(int op, int packet) {
    CimdMessage message;
    message.op = op;
    message.packet = packet;
    message.def = FindOperationDef(op);
    if (message.def != nullptr) {
        message.values.resize(message.def->params.size());
    }
    return message;
}

// The high and low nibbles of the sum each pick an upper-case digit, so a sum of 0x65 gives "65"
// and 0xA3 gives "A3".
std::string Checksum(std::string_view fromStx) {
    const uint8_t sum = Sum(fromStx);
    return std::string{kHexDigits[sum >> 4], kHexDigits[sum & 0x0F]};
}

std::optional<std::string> Encode(const CimdMessage& message) {
    if (message.def == nullptr || message.packet < 0 || message.packet > kMaxPacketNumber ||
        message.op < 0 || message.op > 99 || message.values.size() != message.def->params.size()) {
        return std::nullopt;
    }
    char header[16];
    // Op 3 with packet 1 gives STX "03:001" TAB, which is seven characters after STX, as
    // kHeaderChars expects.
    std::snprintf(header, sizeof header, "%c%02d:%03d%c", kStx, message.op, message.packet, kTab);
    std::string frame(header);
    for (size_t i = 0; i < message.values.size(); ++i) {
        const std::string& value = message.values[i];
        if (value.empty()) {
            continue;
        }
        const ParamDef* param = FindParamDef(message.def->params[i]);
        if (param == nullptr || !ValueFits(*param, value)) {
            return std::nullopt;
        }
        char code[8];
        std::snprintf(code, sizeof code, "%03d:", param->code);
        frame.append(code).append(value).push_back(kTab);
    }
    // The checksum covers everything appended so far, from STX through the last TAB, or through
    // the header's TAB when no parameter is present.
    frame.append(Checksum(frame));
    // Leaving out the STX gives the body Decode would see, checksum included and ETX not yet
    // added, so every frame Encode returns also passes Decode's length check.
    if (frame.size() - 1 > kMaxFrameChars) {
        return std::nullopt;
    }
    frame.push_back(kEtx);
    return frame;
}

DecodeResult Decode(std::string_view body) {
    DecodeResult result;
    // The length check comes first, so the fixed offsets 2, 3..5 and 6 read below are in range.
    if (body.size() < kHeaderChars || body.size() > kMaxFrameChars) {
        result.status = DecodeStatus::kBadLength;
        result.detail = "frame of " + std::to_string(body.size()) + " characters";
        return result;
    }
    const std::string_view opText = body.substr(0, 2);
    const std::string_view packetText = body.substr(3, 3);
    if (AllDigits(opText)) {
        result.op = DigitsValue(opText);
    }
    // The packet number must be three digits no higher than 255, so "256" leaves packet at -1 and
    // the frame fails as a bad header.
    if (AllDigits(packetText) && DigitsValue(packetText) <= kMaxPacketNumber) {
        result.packet = DigitsValue(packetText);
    }
    // op and packet are filled in before this check, so a frame refused for a wrong separator
    // still carries them.
    if (result.op < 0 || result.packet < 0 || body[2] != ':' || body[6] != kTab) {
        result.status = DecodeStatus::kBadHeader;
        result.detail = "header not OO:NNN and TAB";
        return result;
    }
    // The header ends with TAB, so rfind always finds one; whatever follows the last TAB is the
    // checksum, and an empty trailer means the frame carried none.
    const size_t lastTab = body.rfind(kTab);
    const std::string_view trailer = body.substr(lastTab + 1);
    const std::string_view summed = body.substr(0, lastTab + 1);
    if (!trailer.empty()) {
        // The caller stripped STX, but STX counts in the sum, so it is put back in front before
        // the checksum is recomputed.
        std::string stxAndSummed(1, kStx);
        stxAndSummed.append(summed);
        const std::string expected = Checksum(stxAndSummed);
        if (trailer.size() != 2 || !IsHexDigit(trailer[0]) || !IsHexDigit(trailer[1])) {
            result.status = DecodeStatus::kBadChecksum;
            result.detail = "no checksum after the last TAB";
            return result;
        }
        const auto upper = [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; };
        if (upper(trailer[0]) != expected[0] || upper(trailer[1]) != expected[1]) {
            result.status = DecodeStatus::kBadChecksum;
            result.detail = "checksum " + std::string(trailer) + ", expected " + expected;
            return result;
        }
    }
    const OperationDef* def = FindOperationDef(result.op);
    if (def == nullptr) {
        result.status = DecodeStatus::kUnknownOperation;
        result.detail = "operation code " + std::string(opText);
        return result;
    }
    CimdMessage message = MakeMessage(result.op, result.packet);
    std::vector<bool> seen(def->params.size(), false);
    // summed ends with TAB, so each item read here has its own closing TAB: find never returns
    // npos, and remove_prefix steps past that TAB.
    std::string_view rest = summed.substr(kHeaderChars);
    while (!rest.empty()) {
        const size_t tab = rest.find(kTab);
        const std::string_view item = rest.substr(0, tab);
        rest.remove_prefix(tab + 1);
        // An item needs three digits and a colon; "011:" passes and carries an empty value.
        if (item.size() < 4 || !AllDigits(item.substr(0, 3)) || item[3] != ':') {
            result.status = DecodeStatus::kBadParameters;
            result.detail = "parameter not PPP:value";
            return result;
        }
        const int code = DigitsValue(item.substr(0, 3));
        const int index = IndexOf(*def, code);
        if (index < 0) {
            result.status = DecodeStatus::kUnsupportedParameter;
            result.detail = "parameter " + std::string(item.substr(0, 3)) + " in " + def->name;
            return result;
        }
        const ParamDef* param = FindParamDef(code);
        const std::string_view value = item.substr(4);
        // A repeated code is refused even when both values agree; seen is indexed by table
        // position, as values is.
        if (seen[static_cast<size_t>(index)] || param == nullptr || !ValueFits(*param, value)) {
            result.status = DecodeStatus::kBadParameters;
            result.detail = std::string("parameter ") + std::string(item.substr(0, 3)) +
                            (seen[static_cast<size_t>(index)] ? " twice" : " malformed");
            return result;
        }
        seen[static_cast<size_t>(index)] = true;
        message.values[static_cast<size_t>(index)].assign(value);
    }
    result.status = DecodeStatus::kOk;
    result.message = std::move(message);
    return result;
}

std::string Describe(const CimdMessage& message) {
    char head[64];
    std::snprintf(head, sizeof head, "%02d %s #%03d:", message.op,
                  message.def != nullptr ? message.def->name : "unknown", message.packet);
    std::string text(head);
    if (message.def == nullptr) {
        return text;
    }
    for (size_t i = 0; i < message.values.size() && i < message.def->params.size(); ++i) {
        const ParamDef* param = FindParamDef(message.def->params[i]);
        if (message.values[i].empty() || param == nullptr) {
            continue;
        }
        text.append(" ").append(param->name).append("=");
        text.append(param->secret ? std::string("****") : message.values[i]);
    }
    return text;
}

std::string MaskedFrameText(std::string_view frame) {
    std::string text;
    text.reserve(frame.size() + 16);
    bool itemStart = false;  // after a TAB: a parameter may begin here
    for (size_t at = 0; at < frame.size(); ++at) {
        const char c = frame[at];
        // Masking starts only right after a TAB, so "011:" inside another value is left as it is.
        if (itemStart && frame.substr(at, 4) == "011:") {
            // A password, cut off by the end of the bytes or not, never reaches the log.
            text.append("011:****");
            at += 4;
            // The value runs to the next TAB, STX or ETX or to the end of the bytes; stepping back
            // one lets the loop's increment land on that delimiter so it is still printed.
            while (at < frame.size() && frame[at] != kTab && frame[at] != kStx &&
                   frame[at] != kEtx) {
                ++at;
            }
            --at;
            itemStart = false;
            continue;
        }
        itemStart = c == kTab;
        const auto byte = static_cast<unsigned char>(c);
        if (c == kStx) {
            text.append("<STX>");
        } else if (c == kEtx) {
            text.append("<ETX>");
        } else if (c == kTab) {
            text.push_back(kTab);
        } else {
            text.push_back(byte < 0x20 || byte > 0x7E ? '.' : c);
        }
    }
    return text;
}

}  // namespace msgrelay::tellink
