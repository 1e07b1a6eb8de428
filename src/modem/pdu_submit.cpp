// SMS-SUBMIT in PDU mode: the address fields, the relative validity period and the user data
// with its length in septets or octets.
#include <atomic>
#include <charconv>

#include "modem/pdu_codec.h"
#include "store/activity_log_format.h"
#include "textcodec/text_codec.h"

namespace msgrelay::modem {
namespace {

// An empty number or a lone '+' passes here, which lets an empty SMSC mean the modem's default.
bool IsDialable(std::string_view number) {
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    for (const char c : number) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// An odd count of hex digits cannot form whole octets, so it is rejected.
bool IsHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (const char c : text) {
        if (textcodec::HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

std::string HexByte(unsigned value) {
    // Only the low 8 bits are kept, which is why BuildSubmitPdu checks the user data length on its
    // own.
    const uint8_t byte = static_cast<uint8_t>(value);
    return HexEncode(&byte, 1);
}

// The relative format's periods in minutes: the code for a request of `minutes` is the first
// whose period is not shorter.
uint8_t ValidityCodeForMinutes(uint64_t minutes) {
    constexpr uint64_t kTwelveHours = 12 * 60;
    constexpr uint64_t kDay = 24 * 60;
    // ValidityCode never passes 0 minutes. For example, 90 minutes gives (94/5)-1 = 17, which
    // means 90 minutes, and 91 minutes rounds up to 18, which means 95.
    if (minutes <= kTwelveHours) {
        // 0..143: (code + 1) * 5 minutes.
        return static_cast<uint8_t>((minutes + 4) / 5 - 1);
    }
    // For example, 13 hours is 780 minutes, giving 143 + 89/30 = 145, which is 12 hours plus 2
    // half hours.
    if (minutes <= kDay) {
        // 144..167: 12 hours + (code - 143) * 30 minutes.
        return static_cast<uint8_t>(143 + (minutes - kTwelveHours + 29) / 30);
    }
    // 168..196: (code - 166) days, at most 30.
    const uint64_t days = (minutes + kDay - 1) / kDay;
    return static_cast<uint8_t>(166 + (days > 30 ? 30 : days));
}

// Starts at 0, so the first reference handed out is 1.
std::atomic<uint8_t> gLastReference{0};

}  // namespace

// For example, "+12345" gives length "05", type "91", then the pairs "21", "43", "F5":
// "05912143F5". The digits themselves are not checked here.
std::string EncodeAddress(std::string_view number) {
    std::string type = "81";
    if (!number.empty() && number.front() == '+') {
        type = "91";
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return "00";
    }
    std::string field = HexByte(static_cast<unsigned>(number.size()));
    field += type;
    for (size_t i = 0; i < number.size(); i += 2) {
        field += i + 1 < number.size() ? number[i + 1] : 'F';
        field += number[i];
    }
    return field;
}

std::string HexEncode(const uint8_t* bytes, size_t length) {
    return textcodec::OctetsToHex(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

std::optional<uint8_t> ValidityCode(std::string_view validity) {
    // Only spaces are skipped. An overflowing number, or one with no unit letter after it, gives
    // no validity period.
    while (!validity.empty() && validity.front() == ' ') {
        validity.remove_prefix(1);
    }
    uint64_t number = 0;
    const auto [end, error] =
        std::from_chars(validity.data(), validity.data() + validity.size(), number);
    if (error != std::errc() || end == validity.data() + validity.size() || number == 0) {
        return std::nullopt;
    }
    // Anything up to 63 weeks is already past the 30-day cap; larger numbers cannot overflow.
    constexpr uint64_t kCapMinutes = 31ULL * 24 * 60;
    // Only the character right after the number is looked at, so "2dx" is read as 2 days, code
    // 168.
    switch (*end) {
        case 'd':
        case 'D':
            return static_cast<uint8_t>(166 + (number > 30 ? 30 : number));
        case 'h':
        case 'H':
            // For example, "12h" is 720 minutes, which gives code 143.
            return ValidityCodeForMinutes(number > kCapMinutes ? kCapMinutes : number * 60);
        case 'm':
        case 'M':
            return ValidityCodeForMinutes(number > kCapMinutes ? kCapMinutes : number);
        default:
            return std::nullopt;
    }
}

uint8_t NextMessageReference(bool testZero) {
    if (testZero) {
        return 0;
    }
    // If another thread moved the counter first, compare_exchange_weak reloads current and the
    // loop retries. Each caller therefore takes its own step, and 255 goes round to 1. testZero
    // leaves the counter untouched.
    uint8_t current = gLastReference.load();
    uint8_t next = 0;
    do {
        next = current == 255 ? 1 : static_cast<uint8_t>(current + 1);
    } while (!gLastReference.compare_exchange_weak(current, next));
    return next;
}

std::optional<SubmitPdu> BuildSubmitPdu(const SubmitRequest& request, uint8_t reference) {
    if (!IsDialable(request.recipient) || !IsDialable(request.smsc) ||
        (!request.userDataIsText && !IsHex(request.userData))) {
        return std::nullopt;
    }
    std::string smscPart;
    if (!request.noSmscField) {
        if (request.smsc.empty() || request.smsc == "+") {
            smscPart = "00";
        } else {
            // The SMSC field counts octets (type included) where other addresses count digits.
            smscPart = EncodeAddress(request.smsc);
            // The digit count from EncodeAddress is replaced by the field's octet count less the
            // length octet. "05912143F5" becomes "04912143F5": a type octet and three digit
            // octets.
            smscPart.replace(0, 2, HexByte(static_cast<unsigned>(smscPart.size() / 2 - 1)));
        }
    }

    const std::optional<uint8_t> validity = ValidityCode(request.validity);
    // 0x01 is the SUBMIT type. A status report with a validity period, for example, makes 0x31.
    unsigned first = 0x01;
    if (request.udhPresent) {
        first |= 0x40;
    }
    if ((request.options & kSubmitStatusReport) != 0) {
        first |= 0x20;
    }
    if (validity) {
        first |= 0x10;
    }
    if ((request.options & kSubmitReplyPath) != 0) {
        first |= 0x80;
    }

    std::string tpdu = HexByte(first) + HexByte(reference) + EncodeAddress(request.recipient) +
                       HexByte(request.pid) + HexByte(request.dcs);
    if (validity) {
        tpdu += HexByte(*validity);
    }

    const bool gsmAlphabet = ClassifyDcs(request.dcs) == DcsAlphabet::kGsmDefault;
    std::string data;
    unsigned length = 0;
    // GSM-alphabet text is counted in septets. Other text is sent as its bytes stand and counted
    // in octets. Ready hex is counted below.
    if (request.userDataIsText && gsmAlphabet) {
        const std::string septets = textcodec::Utf8ToGsm(request.userData);
        data = textcodec::PackSeptetsHex(septets, 0);
        length = static_cast<unsigned>(septets.size());
    } else if (request.userDataIsText) {
        data = textcodec::OctetsToHex(request.userData);
        length = static_cast<unsigned>(data.size() / 2);
    } else {
        data = request.userData;
        unsigned octets = static_cast<unsigned>(data.size() / 2);
        length = octets;
        if (gsmAlphabet && octets > 0) {
            // The first hex pair is the header's length octet, and the +1 counts that octet
            // itself.
            const unsigned udhOctets =
                request.udhPresent
                    ? 1 + static_cast<unsigned>(textcodec::HexDigitValue(data[0]) * 16 +
                                                textcodec::HexDigitValue(data[1]))
                    : 0;
            if (request.udhPresent && octets == udhOctets) {
                // A header with no text after it: the length counts the septets the header
                // and its fill bits take, and the data must hold them all.
                length = (octets * 8 + 6) / 7;
                for (unsigned needed = (length * 7 + 7) / 8; octets < needed; ++octets) {
                    data += "00";
                }
            } else {
                // 140 octets give 160 septets, and 10 octets give 11.
                length = octets * 8 / 7;
                const int last = textcodec::HexDigitValue(data[data.size() - 1]) +
                                 16 * textcodec::HexDigitValue(data[data.size() - 2]);
                // Eight septets in seven octets whose last is 0 or 1: the sender's padding.
                if (length % 8 == 0 && (last == 0 || last == 1)) {
                    --length;
                }
            }
        }
    }
    tpdu += HexByte(length) + data;
    // Only more than 255 septets or octets of user data can reach this. The PDU is then refused as
    // a whole.
    if (length > 255) {
        return std::nullopt;
    }
    // Hex supplied by the caller may be lower case, while the parts built here are upper case
    // already.
    for (char& c : tpdu) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // The length excludes the SMSC part, as AT+CMGS expects.
    return SubmitPdu{smscPart + tpdu, static_cast<unsigned>(tpdu.size() / 2)};
}

}  // namespace msgrelay::modem
