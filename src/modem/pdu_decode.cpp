// SMS-DELIVER and SMS-STATUS-REPORT as modems hand them over: SMSC field first, addresses in
// swapped semi-octets or packed alphanumeric text, time stamps with their zone, and user data
// with or without a header.
#include <vector>

#include "modem/pdu_codec.h"
#include "store/activity_log_format.h"
#include "textcodec/text_codec.h"

namespace msgrelay::modem {
namespace {

// Hex beyond the first 1024 octets is not decoded, so no field can announce a length that reaches
// past this cap.
constexpr size_t kMaxPduOctets = 1024;

// A read cursor over the decoded octets. Each read checks Left first, so a short PDU makes Byte or
// Take return false without moving the cursor. Take hands out a pointer into bytes_, which stays
// valid while this object lives.
class Octets {
public:
    explicit Octets(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Returns 0 rather than wrapping when Seek has put the cursor past the end.
    size_t Left() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }
    size_t At() const { return at_; }
    void Seek(size_t at) { at_ = at; }
    bool Byte(uint8_t* out) {
        if (Left() < 1) {
            return false;
        }
        *out = bytes_[at_++];
        return true;
    }
    bool Take(size_t count, const uint8_t** out) {
        if (Left() < count) {
            return false;
        }
        *out = bytes_.data() + at_;
        at_ += count;
        return true;
    }
    const std::vector<uint8_t>& All() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// Swapped semi-octets up to `digits` of them, or to the first 'F' filler. The digit values
// above 9 are the keypad's extra keys.
std::string SemiOctetDigits(const uint8_t* octets, size_t digits) {
    // Nibble 0x0F stops the loop before indexing, so these 15 characters cover every other nibble
    // value.
    static constexpr char kDigits[] = "0123456789*#abc";
    std::string number;
    for (size_t i = 0; i < digits; ++i) {
        // The low nibble comes first. For example, octets 0x21 0xF3 read for 4 digits give "12",
        // then "3", then stop at the F.
        const unsigned nibble = (i % 2 == 0) ? octets[i / 2] & 0x0F : octets[i / 2] >> 4;
        if (nibble == 0x0F) {
            break;
        }
        number += kDigits[nibble];
    }
    return number;
}

// The type-of-number bits 6..4 must be 001: 0x91 qualifies, 0x81 does not.
bool International(uint8_t type) {
    return (type & 0x70) == 0x10;
}

// Unlike the submit side's check, an empty string or a lone '+' fails here.
bool ValidNumber(std::string_view number) {
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return false;
    }
    for (const char c : number) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The SMSC field: its length counts octets, the type octet included.
bool ReadSmsc(Octets& in, std::string* smsc) {
    uint8_t length = 0;
    if (!in.Byte(&length)) {
        return false;
    }
    smsc->clear();
    // A zero length means the SMSC field holds no number: smsc stays empty and the next octet is
    // the first octet.
    if (length == 0) {
        return true;
    }
    const uint8_t* field = nullptr;
    if (!in.Take(length, &field)) {
        return false;
    }
    *smsc = SemiOctetDigits(field + 1, (length - 1) * 2u);
    if (International(field[0]) && !smsc->empty()) {
        smsc->insert(0, "+");
    }
    return true;
}

// An originator or recipient address; its length counts digits (semi-octets).
bool ReadAddress(Octets& in, const DecodeOptions& options, bool originator, std::string* address,
                 bool* alphanumeric) {
    uint8_t length = 0;
    uint8_t type = 0;
    if (!in.Byte(&length) || !in.Byte(&type)) {
        return false;
    }
    *alphanumeric = (type & 0x70) == 0x50;
    // Normally the semi-octet count is rounded up, so a length of 11 takes 6 octets. With the bug
    // option, the length counts the octets themselves.
    const size_t octetCount =
        *alphanumeric && options.alphaSenderAddressBug ? length : (length + 1u) / 2;
    const uint8_t* field = nullptr;
    if (!in.Take(octetCount, &field)) {
        return false;
    }
    if (*alphanumeric) {
        // A semi-octet holds 4 bits, so a length of 14 gives 56 bits, which is 8 septets. Under
        // the bug option, 7 octets give 8 septets.
        const size_t septets = options.alphaSenderAddressBug ? octetCount * 8 / 7 : length * 4u / 7;
        std::string hex = HexEncode(field, octetCount);
        std::optional<std::string> unpacked = textcodec::UnpackSeptetsHex(hex, 0, septets);
        *address = unpacked ? textcodec::GsmToUtf8(*unpacked) : std::string();
        return true;
    }
    *address = SemiOctetDigits(field, length);
    // An originator with type 0xF1 also gets a '+', although its type-of-number bits are not 001.
    if (International(type) || (originator && type == 0xF1)) {
        address->insert(0, "+");
    }
    return true;
}

// The low nibble is the tens digit: 0x62 gives 26. Nibbles above 9 are not checked, so they yield
// values past 99.
uint8_t SwappedDecimal(uint8_t octet) {
    return static_cast<uint8_t>((octet & 0x0F) * 10 + (octet >> 4));
}

bool ReadTimestamp(Octets& in, PduTimestamp* stamp) {
    const uint8_t* f = nullptr;
    if (!in.Take(7, &f)) {
        return false;
    }
    stamp->year = SwappedDecimal(f[0]);
    stamp->month = SwappedDecimal(f[1]);
    stamp->day = SwappedDecimal(f[2]);
    stamp->hour = SwappedDecimal(f[3]);
    stamp->minute = SwappedDecimal(f[4]);
    stamp->second = SwappedDecimal(f[5]);
    // Bit 3 of the zone octet is the sign; the rest is quarter hours in swapped digits.
    stamp->zoneField = static_cast<uint8_t>((f[6] & 0x07) * 10 + (f[6] >> 4));
    // For example, zone octet 0x8A has bit 3 set (negative), tens 2 and units 8, so zoneField is
    // 28 and zoneQuarters is -28, seven hours west.
    stamp->zoneQuarters = (f[6] & 0x08) != 0 ? -stamp->zoneField : stamp->zoneField;
    return true;
}

DecodeError ReadDeliver(Octets& in, const DecodeOptions& options, DecodedPdu* pdu) {
    // Bit 6 of the first octet is the user-data-header flag.
    pdu->udhPresent = (pdu->firstOctet & 0x40) != 0;
    uint8_t length = 0;
    if (!ReadAddress(in, options, true, &pdu->address, &pdu->alphanumeric) || !in.Byte(&pdu->pid) ||
        !in.Byte(&pdu->dcs) || !ReadTimestamp(in, &pdu->scts) || !in.Byte(&length)) {
        return DecodeError::kTruncated;
    }
    pdu->userDataLength = length;
    pdu->gsmText = ClassifyDcs(pdu->dcs) == DcsAlphabet::kGsmDefault;
    // GSM user data is counted in septets, so 160 septets occupy (160*7+7)/8 = 140 octets. Other
    // alphabets count octets directly.
    const size_t dataOctets = pdu->gsmText ? (length * 7u + 7) / 8 : length;
    const uint8_t* data = nullptr;
    if (!in.Take(dataOctets, &data)) {
        return DecodeError::kTruncated;
    }
    size_t udhOctets = 0;
    if (pdu->udhPresent && dataOctets > 0) {
        // The header's length octet does not count itself, hence the +1. A header that claims more
        // than the user data holds is reported as truncated.
        udhOctets = size_t{data[0]} + 1;
        if (udhOctets > dataOctets) {
            return DecodeError::kTruncated;
        }
        pdu->udhHex = HexEncode(data, udhOctets);
    }
    pdu->dataHex = HexEncode(data + udhOctets, dataOctets - udhOctets);
    if (pdu->gsmText) {
        // The header plus its fill bits is rounded up to whole septets: a 6-octet header is 48
        // bits and takes 7 septets (one fill bit). With a length of 160, that leaves 153 text
        // septets.
        const size_t headerSeptets = (udhOctets * 8 + 6) / 7;
        const size_t textSeptets = length > headerSeptets ? length - headerSeptets : 0;
        std::optional<std::string> septets = textcodec::UnpackSeptetsHex(
            pdu->dataHex, static_cast<unsigned>(udhOctets), textSeptets);
        if (septets) {
            // The unpacker takes a final 0 on a whole octet as padding; the length says it is
            // an '@' of the text.
            septets->resize(std::min(textSeptets, septets->size() + 1), '\0');
            pdu->text = textcodec::GsmToUtf8(*septets);
        }
    }
    return DecodeError::kNone;
}

DecodeError ReadStatusReport(Octets& in, const DecodeOptions& options, DecodedPdu* pdu) {
    // Reads the fields in report order: reference, recipient, service-centre stamp, discharge
    // time, status. A short field gives kTruncated, but the fields read before it stay filled in.
    if (!in.Byte(&pdu->messageReference) ||
        !ReadAddress(in, options, false, &pdu->address, &pdu->alphanumeric) ||
        !ReadTimestamp(in, &pdu->scts) || !ReadTimestamp(in, &pdu->discharge) ||
        !in.Byte(&pdu->status)) {
        return DecodeError::kTruncated;
    }
    return DecodeError::kNone;
}

}  // namespace

// Every return path writes *error, so the caller must pass a non-null pointer.
DecodedPdu DecodePdu(std::string_view hex, const DecodeOptions& options, DecodeError* error) {
    DecodedPdu pdu;
    Octets in(textcodec::LeadingHexOctets(hex, kMaxPduOctets));
    if (in.Left() == 0) {
        *error = DecodeError::kNotHex;
        return pdu;
    }
    // Reading the SMSC can fail when the length octet points past the data. That failure is judged
    // below, not here.
    const bool smscRead = ReadSmsc(in, &pdu.smsc);
    const std::vector<uint8_t>& all = in.All();
    // Some modems hand a status report over without the SMSC field: its first octet says
    // "report" and its fourth is a recipient's type-of-address octet.
    if (options.checkMissingSmsc && (!smscRead || (!pdu.smsc.empty() && !ValidNumber(pdu.smsc))) &&
        all.size() > 3 && (all[0] & 0x03) == 0x02 && (all[3] & 0xE0) == 0x80) {
        pdu.smsc.clear();
        pdu.smscMissing = true;
        // Rewinds so that byte 0 is read again as the first octet.
        in.Seek(0);
    } else if (!smscRead) {
        *error = DecodeError::kTruncated;
        return pdu;
    }
    if (!in.Byte(&pdu.firstOctet)) {
        *error = DecodeError::kTruncated;
        return pdu;
    }
    // The two low bits are the message type: 00 is DELIVER and 10 is STATUS-REPORT. 01 and 11 are
    // reported as unsupported.
    switch (pdu.firstOctet & 0x03) {
        case 0x00:
            pdu.kind = PduKind::kDeliver;
            *error = ReadDeliver(in, options, &pdu);
            break;
        case 0x02:
            pdu.kind = PduKind::kStatusReport;
            *error = ReadStatusReport(in, options, &pdu);
            break;
        default:
            pdu.kind = PduKind::kOther;
            *error = DecodeError::kUnsupported;
            break;
    }
    return pdu;
}

}  // namespace msgrelay::modem
