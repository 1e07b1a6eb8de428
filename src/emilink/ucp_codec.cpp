/*
 * Turns UcpMessage values into UCP frames and frames back into messages, using the operation
 * tables for field layouts. Encode and Decode share FieldFits, so both directions apply the same
 * class and size rules, and they share Checksum for the trailing two digits. Decode checks in a
 * fixed order (length, header, LEN, checksum, field separators, result marker, layout, field
 * count, each field), and each check returns its own DecodeStatus. Describe and MaskedFrameText
 * build the debug log's text and hide secret fields.
 */
#include "emilink/ucp_codec.h"

#include <cctype>
#include <cstdio>

namespace msgrelay::emilink {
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
    // Empty text is not "all digits", so a missing TRN, LEN or OT fails the header check.
    return !text.empty();
}

// Callers pass only text that AllDigits accepted; the longest is the five-digit LEN, which fits an
// int.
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

// True when `value` fits the field's class and size. Empty fits every field.
bool FieldFits(const FieldDef& field, std::string_view value) {
    if (value.size() > field.maxChars) {
        return false;
    }
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (field.fieldClass) {
            case FieldClass::kNumeric:
                if (!IsDigit(c)) {
                    return false;
                }
                break;
            case FieldClass::kHex:
                if (!IsHexDigit(c)) {
                    return false;
                }
                break;
            case FieldClass::kText:
                if (byte < 0x20 || byte > 0x7E || c == '/') {
                    return false;
                }
                break;
        }
    }
    return true;
}

uint8_t Sum(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    // The sum wraps to 8 bits: characters adding up to 0x1A3 give 0xA3.
    return static_cast<uint8_t>(sum & 0xFF);
}

bool IsSessionOperationFrame(std::string_view body) {
    // Positions 9 to 13 hold the kind, "/", the two-digit OT and "/", so this matches an operation
    // (not a result) of type 60.
    return body.size() >= kHeaderChars && body.substr(9, 5) == "O/60/";
}

}  // namespace

std::string_view UcpMessage::Get(std::string_view name) const {
    if (def == nullptr) {
        return {};
    }
    const int index = FieldIndex(*def, name);
    // A name that is in the layout still reads as empty when the fields vector is shorter than
    // that index.
    return index < 0 || static_cast<size_t>(index) >= fields.size()
               ? std::string_view()
               : std::string_view(fields[static_cast<size_t>(index)]);
}

bool UcpMessage::Set(std::string_view name, std::string value) {
    if (def == nullptr) {
        return false;
    }
    const int index = FieldIndex(*def, name);
    if (index < 0) {
        return false;
    }
    // The vector is resized to the layout first, so setting one field of an empty message makes
    // every other field present and empty.
    fields.resize(def->fields.size());
    fields[static_cast<size_t>(index)] = std::move(value);
    return true;
}

UcpMessage MakeMessage(int ot, Variant variant, int trn) {
    UcpMessage message;
    message.trn = trn;
    message.ot = ot;
    message.variant = variant;
    message.def = FindOperationDef(ot, variant);
    // A NACK whose operation type has no table entry falls back to the generic NACK layout, so a
    // refusal can still be built for any OT.
    if (message.def == nullptr && variant == Variant::kNack) {
        message.def = GenericNackDef();
    }
    if (message.def != nullptr) {
        message.fields.resize(message.def->fields.size());
        if (variant == Variant::kAck) {
            // For results, field 0 is the ACK/NACK marker, which is why Decode chooses the variant
            // from the first field.
            message.fields[0] = "A";
        } else if (variant == Variant::kNack) {
            message.fields[0] = "N";
        }
    }
    return message;
}

std::string Checksum(std::string_view text) {
    const uint8_t sum = Sum(text);
    // Upper-case digits, 0xA3 gives "A3"; Decode compares after upper-casing what it received.
    return std::string{kHexDigits[sum >> 4], kHexDigits[sum & 0x0F]};
}

std::optional<std::string> Encode(const UcpMessage& message) {
    if (message.def == nullptr || message.trn < 0 || message.trn > 99 || message.ot < 0 ||
        message.ot > 99 || message.fields.size() != message.def->fields.size()) {
        return std::nullopt;
    }
    size_t fieldChars = 0;
    for (size_t i = 0; i < message.fields.size(); ++i) {
        if (!FieldFits(message.def->fields[i], message.fields[i])) {
            return std::nullopt;
        }
        // Each field costs its characters plus its "/" terminator.
        fieldChars += message.fields[i].size() + 1;
    }
    // LEN covers header, fields and the two checksum digits: fields "12" and "ab" give 14 + 3 + 3
    // + 2 = 22, written as "00022".
    const size_t length = kHeaderChars + fieldChars + 2;
    if (length > kMaxFrameChars) {
        return std::nullopt;
    }
    char header[kHeaderChars + 1];
    // The header is exactly kHeaderChars characters; the extra byte of the buffer takes the NUL
    // snprintf writes.
    std::snprintf(header, sizeof header, "%02d/%05u/%c/%02d/", message.trn,
                  static_cast<unsigned>(length), message.variant == Variant::kOperation ? 'O' : 'R',
                  message.ot);
    std::string body(header, kHeaderChars);
    body.reserve(length);
    for (const std::string& field : message.fields) {
        body.append(field).push_back('/');
    }
    // The checksum is taken over the header and every field with its "/", which is the text the
    // header comment calls TRN up to the last "/".
    body.append(Checksum(body));
    std::string frame;
    frame.reserve(length + 2);
    frame.push_back(kStx);
    frame.append(body);
    frame.push_back(kEtx);
    return frame;
}

DecodeResult Decode(std::string_view body) {
    DecodeResult result;
    // The length bounds come first so that every fixed header offset read below lies inside the
    // body.
    if (body.size() < kMinFrameChars || body.size() > kMaxFrameChars) {
        result.status = DecodeStatus::kBadLength;
        result.detail = "frame of " + std::to_string(body.size()) + " characters";
        return result;
    }
    const std::string_view trn = body.substr(0, 2);
    const std::string_view len = body.substr(3, 5);
    const std::string_view ot = body.substr(11, 2);
    const char kind = body[9];
    // TRN, OT and kind are stored as soon as each is readable, even when a later check fails, so
    // the caller can still refuse the frame by its TRN.
    if (AllDigits(trn)) {
        result.trn = DigitsValue(trn);
    }
    if (AllDigits(ot)) {
        result.ot = DigitsValue(ot);
    }
    if (kind == 'O' || kind == 'R') {
        result.kind = kind;
    }
    if (result.trn < 0 || !AllDigits(len) || result.kind == 0 || result.ot < 0 || body[2] != '/' ||
        body[8] != '/' || body[10] != '/' || body[13] != '/') {
        result.status = DecodeStatus::kBadHeader;
        result.detail = "header not TRN/LEN/O|R/OT/";
        return result;
    }
    // LEN passed AllDigits, so the five digits give at most 99999 and cannot overflow.
    if (static_cast<size_t>(DigitsValue(len)) != body.size()) {
        result.status = DecodeStatus::kLenMismatch;
        result.detail =
            "LEN " + std::string(len) + " for " + std::to_string(body.size()) + " characters";
        return result;
    }
    const std::string_view summed = body.substr(0, body.size() - 2);
    const std::string_view checksum = body.substr(body.size() - 2);
    const std::string expected = Checksum(summed);
    // Hex digits in either case are accepted, for example "a3" matches an expected "A3".
    if (!(IsHexDigit(checksum[0]) && IsHexDigit(checksum[1]) &&
          std::toupper(static_cast<unsigned char>(checksum[0])) == expected[0] &&
          std::toupper(static_cast<unsigned char>(checksum[1])) == expected[1])) {
        result.status = DecodeStatus::kBadChecksum;
        result.detail = "checksum " + std::string(checksum) + ", expected " + expected;
        return result;
    }
    // With this check passed, the field text ends with "/", so every find in the loop below hits a
    // slash.
    if (summed.back() != '/') {
        result.status = DecodeStatus::kBadFields;
        result.detail = "no \"/\" before the checksum";
        return result;
    }

    // Fields: each ends with "/"; the region ends with the "/" before the checksum.
    std::vector<std::string> fields;
    // A frame of header and checksum only leaves an empty field text and no fields.
    std::string_view rest = summed.substr(kHeaderChars);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        fields.emplace_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    Variant variant = Variant::kOperation;
    if (kind == 'R') {
        // A result with no fields at all is refused here as neither ACK nor NACK.
        const std::string_view first = fields.empty() ? std::string_view() : fields[0];
        if (first == "A") {
            variant = Variant::kAck;
        } else if (first == "N") {
            variant = Variant::kNack;
        } else {
            result.status = DecodeStatus::kBadFields;
            result.detail = "result neither A nor N";
            return result;
        }
    }
    const OperationDef* def = FindOperationDef(result.ot, variant);
    if (def == nullptr) {
        result.status = DecodeStatus::kUnknownOperation;
        result.detail = "operation type " + std::string(ot);
        return result;
    }
    // Fewer fields than the layout are allowed and padded with empty ones below; more are refused.
    if (fields.size() > def->fields.size()) {
        result.status = DecodeStatus::kBadFields;
        result.detail = std::to_string(fields.size()) + " fields, the layout has " +
                        std::to_string(def->fields.size());
        return result;
    }
    fields.resize(def->fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        // Padded fields are empty, and FieldFits accepts empty for every field, so only fields
        // that were received can fail here.
        if (!FieldFits(def->fields[i], fields[i])) {
            result.status = DecodeStatus::kBadFields;
            result.detail = std::string("field ") + def->fields[i].name + " malformed";
            return result;
        }
    }
    result.status = DecodeStatus::kOk;
    result.message.trn = result.trn;
    result.message.ot = result.ot;
    result.message.variant = variant;
    result.message.def = def;
    result.message.fields = std::move(fields);
    return result;
}

int RefusalCode(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::kBadChecksum:
            // A bad checksum is refused with EC 01 and an unknown operation with EC 03; every
            // other decode failure, including status kOk, maps to EC 02.
            return ec::kChecksumError;
        case DecodeStatus::kUnknownOperation:
            return ec::kOperationNotSupported;
        default:
            return ec::kSyntaxError;
    }
}

std::string Describe(const UcpMessage& message) {
    char head[64];
    const char* kind = message.variant == Variant::kOperation ? "O"
                       : message.variant == Variant::kAck     ? "R ACK"
                                                              : "R NACK";
    // The snprintf is bounded by the 64-byte head buffer, so a longer operation name is cut short,
    // not overrun.
    std::snprintf(head, sizeof head, "%s %02d %s TRN %02d:", kind, message.ot,
                  message.def != nullptr ? message.def->name : "unknown", message.trn);
    std::string text(head);
    if (message.def == nullptr) {
        return text;
    }
    for (size_t i = 0; i < message.fields.size() && i < message.def->fields.size(); ++i) {
        const FieldDef& field = message.def->fields[i];
        // Empty fields are left out, and so is the ACK/NACK marker of a result, since the kind
        // text already says it.
        if (message.fields[i].empty() || (i == 0 && message.variant != Variant::kOperation)) {
            continue;
        }
        text.append(" ").append(field.name).append("=");
        text.append(field.secret ? std::string("****") : message.fields[i]);
    }
    return text;
}

std::string MaskedFrameText(std::string_view frame) {
    // Find the body of each frame in the bytes and mask the secret fields of a 60 operation.
    std::string text;
    text.reserve(frame.size() + 16);
    size_t at = 0;
    while (at < frame.size()) {
        const char c = frame[at];
        if (c == kStx) {
            text.append("<STX>");
            ++at;
            // A body ends at the next STX or ETX, or at the end of the bytes when the frame is cut
            // off, so partial reads can be logged too.
            const size_t end = frame.find_first_of(std::string_view("\x02\x03", 2), at);
            const std::string_view body =
                frame.substr(at, end == std::string_view::npos ? frame.size() - at : end - at);
            if (IsSessionOperationFrame(body)) {
                const OperationDef* def = FindOperationDef(kSessionManagement, Variant::kOperation);
                size_t fieldIndex = 0;
                size_t pos = kHeaderChars;
                text.append(body.substr(0, kHeaderChars));
                // The fields are walked by "/" in table order, and a value is replaced when the 60
                // layout marks that position secret.
                while (pos < body.size()) {
                    const size_t slash = body.find('/', pos);
                    const std::string_view value = body.substr(
                        pos, slash == std::string_view::npos ? body.size() - pos : slash - pos);
                    // A password cut off by the end of the bytes is masked as well.
                    const bool secret = fieldIndex < def->fields.size() &&
                                        def->fields[fieldIndex].secret && !value.empty();
                    text.append(secret ? std::string_view("****") : value);
                    if (slash == std::string_view::npos) {
                        break;
                    }
                    text.push_back('/');
                    pos = slash + 1;
                    ++fieldIndex;
                }
            } else {
                for (char b : body) {
                    const auto byte = static_cast<unsigned char>(b);
                    // Outside a 60 operation, every non-printable byte is shown as "."; the frame
                    // text itself is not changed.
                    text.push_back(byte < 0x20 || byte > 0x7E ? '.' : b);
                }
            }
            // Only the body is consumed here, so the next pass meets the ETX or STX that ended it
            // and writes it as a tag.
            at += body.size();
        } else if (c == kEtx) {
            text.append("<ETX>");
            ++at;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            text.push_back(byte < 0x20 || byte > 0x7E ? '.' : c);
            ++at;
        }
    }
    return text;
}

}  // namespace msgrelay::emilink
