// The body rules shared by the two receiving sides, inbound messages on SMSC links and client
// submissions to the gateway's server: how a received data_coding is adjusted, and how the user
// data (with its user data header, or the port and concatenation TLVs) becomes the gateway's
// form: UDH as hex, and the message as UTF-8 text or, when binary, as hex (7-bit data as packed
// septets that follow the UDH).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "smpp/data_coding.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

// What the receive settings of a route (or of the server's client) say about data_coding.
struct ReceiveCodingSettings {
    bool textOverride = false;  // SMSCCharsetReceiveTextOverride
    std::optional<uint8_t> unicodeOverride;
    std::optional<uint8_t> textDcsOverride;
    std::optional<uint8_t> binaryOverride;
    SmscCharset charset = SmscCharset::kGsm;
};

// The data_coding the gateway sees, and how the body's octets are to be read.
struct ReceiveCoding {
    uint8_t dataCoding = 0;
    bool euro = false;  // iso-8859-15: octet 0xA4 is the euro sign (code page 1252's 0x80)
    const std::array<uint8_t, 256>* reverseTable = nullptr;  // Telstra / Roman8, else none
};

// A non-zero 7-bit coding becomes 0 with the text override; then the class's override replaces
// it; iso-8859-1 and iso-8859-15 turn 0 into 3 (the latter, and 3 itself, with the euro rule);
// Telstra and Roman8 select their reverse table for 0; finally 2 becomes 4 and 1 becomes 0.
ReceiveCoding ApplyReceiveCoding(uint8_t received, const ReceiveCodingSettings& settings);

struct BodySettings {
    bool gsmPack = false;         // GSMPack
    bool gsmPackReceive = false;  // GSMPackReceive
    std::optional<uint8_t> nullRemap;
    // SMSC links only: a non-7-bit body that reads "id:..." with "dlvrd:" is receipt text.
    bool recogniseReceiptText = false;
};

// Ports and concatenation carried as TLVs instead of a user data header.
struct PortsAndSar {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint16_t reference = 0;
    uint8_t total = 0;
    uint8_t sequence = 0;
};

// Collects the port and concatenation TLVs (sar_msg_ref_num may be one or two octets).
PortsAndSar CollectPortsAndSar(const std::vector<Tlv>& tlvs);

// The user data header that carries `ports` ("0504..." and "0003..." or "0804...", with its
// length octet in front), or empty when they hold nothing.
std::vector<uint8_t> BuildUdhFromTlvs(const PortsAndSar& ports);

struct Body {
    std::string udhHex;
    std::string message;  // UTF-8 text, or hex when binary
    bool binary = false;
    uint8_t dataCoding = 0;
    bool receiptText = false;  // a non-7-bit body taken as receipt text (data_coding now 0)
    // The text lost characters on the way: default-alphabet octets with the top bit set (no
    // septet is above 0x7F, so they are skipped), or Latin-1 behind a header that the septets
    // it is carried in can only approximate. SMSC links take what is left; a client's
    // submission is refused, since the handset would get something else than was sent.
    bool lossy = false;
};

// Turns the user data into the gateway's form. `udhPresent` is esm_class 0x40; without it, a
// header is built from `ports` when they hold anything.
Body ConvertBody(std::span<const uint8_t> userData, bool udhPresent, const PortsAndSar& ports,
                 const ReceiveCoding& coding, const BodySettings& settings);

}  // namespace msgrelay::smpp
