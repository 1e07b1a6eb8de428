/*
 * Turns the user data of a received message PDU into the body handed to the gateway.
 * ApplyReceiveCoding first settles the data coding from the received value, the per-class
 * overrides and the SMSC charset, and CollectPortsAndSar reads the port and SAR TLVs. ConvertBody
 * then takes one of three paths: a header inside the user data, a header built from those TLVs, or
 * no header at all. With a header, 7-bit text is passed on as packed septets in hex and anything
 * else as plain hex; without one, text becomes UTF-8 and binary data becomes hex.
 */
#include "smpp/inbound_body.h"

#include <algorithm>
#include <string_view>

#include "smpp/pdu_tlv.h"
#include "smpp/receipt_text.h"
#include "textcodec/text_codec.h"

namespace msgrelay::smpp {
namespace {

// data_coding 3, ISO-8859-1 text in SMPP.
constexpr uint8_t kIso88591Coding = 0x03;
constexpr uint8_t kIso885915Currency = 0xA4;  // where iso-8859-15 puts the euro sign
constexpr uint8_t kCp1252Euro = 0x80;
constexpr int kWindowsLatin1 = 1252;

// A view over the same bytes, valid only while they are.
std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Hex(std::span<const uint8_t> bytes) {
    return ToHex(bytes.data(), bytes.size());
}

bool AnyTopBitSet(std::span<const uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return (b & 0x80) != 0; });
}

// Code page 1252 octets (iso-8859-15's euro sign moved to 1252's place) as UTF-8.
std::string Latin1ToUtf8(std::span<const uint8_t> bytes, bool euro) {
    // Example: with euro set, octet 0xA4 becomes 0x80, which code page 1252 reads as the euro
    // sign.
    std::string text(AsText(bytes));
    if (euro) {
        std::replace(text.begin(), text.end(), static_cast<char>(kIso885915Currency),
                     static_cast<char>(kCp1252Euro));
    }
    // A failed conversion yields an empty text.
    return textcodec::CodePageToUtf8(text, kWindowsLatin1).value_or(std::string());
}

// One septet per octet, through the charset's reverse table when one is selected.
std::string SeptetsOf(std::span<const uint8_t> bytes, const ReceiveCoding& coding) {
    // Without a table, each octet is taken as a septet unchanged; with one, any octet 0-255
    // indexes the 256-entry table.
    std::string septets(AsText(bytes));
    if (coding.reverseTable != nullptr) {
        for (char& c : septets) {
            c = static_cast<char>((*coding.reverseTable)[static_cast<uint8_t>(c)]);
        }
    }
    return septets;
}

// Body behind a user data header: 7-bit text goes on as packed septets after the header, so
// that the gateway holds every 7-bit message with a header in one form.
void ConvertWithUdh(std::span<const uint8_t> rest, size_t udhOctets, const ReceiveCoding& coding,
                    Body& body) {
    const uint8_t dataCoding = coding.dataCoding;
    body.binary = true;
    // Octets with the top bit set cannot be one septet each: the SMSC already packed them.
    const bool alreadyPacked =
        dataCoding != kIso88591Coding && coding.reverseTable == nullptr && AnyTopBitSet(rest);
    if (!IsSevenBit(dataCoding) || alreadyPacked) {
        body.message = Hex(rest);
        return;
    }
    std::string septets;
    // Latin-1 text goes through UTF-8 into the GSM alphabet; lossy is set when RequiresUnicode
    // reports that the text needs Unicode.
    if (dataCoding == kIso88591Coding) {
        const std::string text = Latin1ToUtf8(rest, coding.euro);
        body.lossy = textcodec::RequiresUnicode(text);
        septets = textcodec::Utf8ToGsm(text);
    } else {
        septets = SeptetsOf(rest, coding);
    }
    body.message = textcodec::PackSeptetsHex(septets, static_cast<unsigned>(udhOctets));
}

void ConvertWithoutUdh(std::span<const uint8_t> data, const ReceiveCoding& coding,
                       const BodySettings& settings, Body& body) {
    const uint8_t dataCoding = coding.dataCoding;
    if (!IsSevenBit(dataCoding)) {
        // Non-7-bit data that reads as a receipt is delivered as text with data coding 0.
        if (settings.recogniseReceiptText && IsReceiptText(AsText(data), true)) {
            body.receiptText = true;
            body.dataCoding = 0;
            body.message = textcodec::GsmToUtf8(AsText(data));
            return;
        }
        body.binary = true;
        body.message = Hex(data);
        return;
    }
    if (dataCoding == 0) {
        // Packed septets are assumed when gsmPackReceive forces it, or when gsmPack is on, no
        // charset table applies and some octet has its top bit set.
        const bool packed =
            settings.gsmPackReceive ||
            (settings.gsmPack && coding.reverseTable == nullptr && AnyTopBitSet(data));
        if (packed) {
            // The octets are unpacked through hex with no header offset; a failed unpack gives an
            // empty message.
            const auto septets = textcodec::UnpackSeptetsHex(Hex(data), 0);
            body.message = textcodec::GsmToUtf8(septets.value_or(std::string()));
            return;
        }
    }
    if (dataCoding == kIso88591Coding) {
        body.message = Latin1ToUtf8(data, coding.euro);
        return;
    }
    // Without a table, an octet at 0x80 or above is not a septet, so the text is marked lossy.
    body.lossy = coding.reverseTable == nullptr && AnyTopBitSet(data);
    std::string septets = SeptetsOf(data, coding);
    // The configured octet value stands for NUL in the received text and is turned back into it.
    if (settings.nullRemap) {
        std::replace(septets.begin(), septets.end(), static_cast<char>(*settings.nullRemap), '\0');
    }
    body.message = textcodec::GsmToUtf8(septets);
}

}  // namespace

// The order of the steps decides the result. Example: a received 0x01 with no overrides and
// charset iso-8859-1 is 7-bit but not 0, so the charset step is skipped and only the last step
// turns it into 0. A received 0x00 with iso-8859-15 becomes 3 with euro set.
ReceiveCoding ApplyReceiveCoding(uint8_t received, const ReceiveCodingSettings& settings) {
    uint8_t dataCoding = received;
    if (dataCoding != 0 && IsSevenBit(dataCoding) && settings.textOverride) {
        dataCoding = 0;
    }
    std::optional<uint8_t> classOverride;
    switch (ClassOfDataCoding(dataCoding)) {
        case DcsClass::kUcs2:
            classOverride = settings.unicodeOverride;
            break;
        case DcsClass::kSevenBit:
            classOverride = settings.textDcsOverride;
            break;
        case DcsClass::kBinary:
            classOverride = settings.binaryOverride;
            break;
    }
    if (classOverride) {
        dataCoding = *classOverride;
    }

    ReceiveCoding coding;
    // The euro swap also applies when the coding is already 3 and the charset is iso-8859-15.
    if (dataCoding == kIso88591Coding && settings.charset == SmscCharset::kIso885915) {
        coding.euro = true;
    }
    if (dataCoding == 0) {
        switch (settings.charset) {
            case SmscCharset::kIso88591:
                dataCoding = kIso88591Coding;
                break;
            case SmscCharset::kIso885915:
                dataCoding = kIso88591Coding;
                coding.euro = true;
                break;
            case SmscCharset::kTelstra:
            case SmscCharset::kRoman8:
                coding.reverseTable = &CharsetReverseTable(settings.charset);
                break;
            default:
                break;
        }
    }
    if (dataCoding == 2) {
        dataCoding = 4;  // 8-bit data in the coding group the gateway uses for binary
    } else if (dataCoding == 1) {
        dataCoding = 0;  // IA5 text is read as the default alphabet
    }
    coding.dataCoding = dataCoding;
    return coding;
}

PortsAndSar CollectPortsAndSar(const std::vector<Tlv>& tlvs) {
    PortsAndSar ports;
    ports.sourcePort = GetTlv16(tlvs, tag::kSourcePort).value_or(0);
    ports.destinationPort = GetTlv16(tlvs, tag::kDestinationPort).value_or(0);
    // A two-octet reference is read big-endian and a one-octet one as is; any other size leaves
    // reference as it started.
    if (const Tlv* reference = FindTlv(tlvs, tag::kSarMsgRefNum); reference != nullptr) {
        const auto& value = reference->value;
        if (value.size() == 2) {
            ports.reference = static_cast<uint16_t>(value[0] << 8 | value[1]);
        } else if (value.size() == 1) {
            ports.reference = value[0];
        }
    }
    ports.total = GetTlv8(tlvs, tag::kSarTotalSegments).value_or(0);
    ports.sequence = GetTlv8(tlvs, tag::kSarSegmentSeqnum).value_or(0);
    return ports;
}

// Example: ports 0x0B84 and 0x23F0 with reference 300, total 2 and sequence 1 give a 6-octet port
// element and, since 300 is not below 256, a 6-octet 0x08 element, so the length octet is 12.
// Reference 7 would give the 5-octet 0x00 element instead.
std::vector<uint8_t> BuildUdhFromTlvs(const PortsAndSar& ports) {
    std::vector<uint8_t> udh{0};  // length octet, set below
    if (ports.destinationPort != 0 || ports.sourcePort != 0) {
        udh.insert(udh.end(), {0x05, 0x04, static_cast<uint8_t>(ports.destinationPort >> 8),
                               static_cast<uint8_t>(ports.destinationPort),
                               static_cast<uint8_t>(ports.sourcePort >> 8),
                               static_cast<uint8_t>(ports.sourcePort)});
    }
    // Concatenation needs both total and sequence to be nonzero; either one alone is dropped.
    if (ports.total != 0 && ports.sequence != 0) {
        if (ports.reference < 256) {
            udh.insert(udh.end(), {0x00, 0x03, static_cast<uint8_t>(ports.reference), ports.total,
                                   ports.sequence});
        } else {
            udh.insert(udh.end(),
                       {0x08, 0x04, static_cast<uint8_t>(ports.reference >> 8),
                        static_cast<uint8_t>(ports.reference), ports.total, ports.sequence});
        }
    }
    // Only the placeholder length octet is present, meaning there were no TLVs to carry, so no
    // header is returned.
    if (udh.size() == 1) {
        return {};
    }
    udh[0] = static_cast<uint8_t>(udh.size() - 1);
    return udh;
}

Body ConvertBody(std::span<const uint8_t> userData, bool udhPresent, const PortsAndSar& ports,
                 const ReceiveCoding& coding, const BodySettings& settings) {
    Body body;
    body.dataCoding = coding.dataCoding;
    if (udhPresent) {
        // The first octet counts the header's octets after itself, so 5 makes a 6-octet header;
        // empty user data gives 0.
        const size_t udhOctets = userData.empty() ? 0 : size_t{userData[0]} + 1;
        if (udhOctets == 0 || udhOctets > userData.size()) {
            // The header claims more octets than the message has: pass everything on as data
            // rather than read past it or invent a header.
            body.binary = true;
            body.message = Hex(userData);
            return body;
        }
        body.udhHex = Hex(userData.first(udhOctets));
        ConvertWithUdh(userData.subspan(udhOctets), udhOctets, coding, body);
        return body;
    }
    // A header built from TLVs is not part of userData, so the whole user data is converted as the
    // body behind it, with the built header's size given as the header length.
    const std::vector<uint8_t> built = BuildUdhFromTlvs(ports);
    if (!built.empty()) {
        body.udhHex = Hex(built);
        ConvertWithUdh(userData, built.size(), coding, body);
        return body;
    }
    ConvertWithoutUdh(userData, coding, settings, body);
    return body;
}

}  // namespace msgrelay::smpp
