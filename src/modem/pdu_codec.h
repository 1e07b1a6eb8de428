// The SMS PDUs a GSM modem exchanges in PDU mode (3GPP TS 23.040): the SMS-SUBMIT the gateway
// sends with AT+CMGS, and the SMS-DELIVER and SMS-STATUS-REPORT it reads from +CMT, +CDS and
// AT+CMGL answers.
//
// Pure functions over hex text: no debug log, no settings, no clock. The route thread and the
// receive poller do the logging and hand the decoded records to inbound processing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::modem {

// ---- Addresses and hex --------------------------------------------------------------------

// The address field of a number: length in semi-octets as two hex digits, type "91" with a
// leading '+' (which is not counted) or "81" without, then the digits in swapped pairs with an
// 'F' filling an odd count. An empty number gives "00" alone.
std::string EncodeAddress(std::string_view number);

// Two upper-case hex digits per byte.
std::string HexEncode(const uint8_t* bytes, size_t length);

// ---- SMS-SUBMIT ---------------------------------------------------------------------------

inline constexpr unsigned kSubmitReplyPath = 0x01;
inline constexpr unsigned kSubmitStatusReport = 0x02;

struct SubmitRequest {
    std::string recipient;  // digits, optionally after a '+'
    std::string smsc;       // empty: the modem's own default SMSC
    uint8_t pid = 0;
    uint8_t dcs = 0;
    // Text to encode (UTF-8) when `userDataIsText`; otherwise ready hex octets, the UDH (when
    // `udhPresent`) included and, for a GSM-alphabet DCS, already packed.
    std::string userData;
    bool userDataIsText = true;
    bool udhPresent = false;
    unsigned options = 0;      // kSubmitReplyPath | kSubmitStatusReport
    std::string validity;      // "2d", " 12h", "90m"; anything else: no validity period
    bool noSmscField = false;  // the route's ExcludeSMSC: the PDU starts with the first octet
};

struct SubmitPdu {
    std::string hex;          // upper case, SMSC part included
    unsigned tpduLength = 0;  // octets after the SMSC part, the number AT+CMGS announces
};

// Builds the PDU with message reference `reference`. nullopt when the recipient or SMSC holds
// something other than digits after an optional '+', or the hex user data is not hex.
std::optional<SubmitPdu> BuildSubmitPdu(const SubmitRequest& request, uint8_t reference);

// The relative validity-period octet for a validity text ("<blanks><number><d|h|m>"), or nullopt
// for no validity period (no unit, a number of 0, anything else). The code is the shortest
// period of the relative format that is at least the one asked for: 5-minute steps up to 12
// hours, 30-minute steps up to 24 hours, then days; days stop at 30 (196).
std::optional<uint8_t> ValidityCode(std::string_view validity);

// The process-wide message reference: 0 with `testZero` (TestZeroMR), otherwise 1..255 and
// round again, never 0. Safe from any thread.
uint8_t NextMessageReference(bool testZero);

// ---- User data headers --------------------------------------------------------------------

struct ConcatInfo {
    uint16_t reference = 0;  // the whole 16-bit reference for IEI 8
    uint8_t reference8 = 0;  // the octet the receipt keys and joined-segment names use
    uint8_t total = 0;
    uint8_t sequence = 0;
    uint16_t destinationPort = 0;
    uint16_t sourcePort = 0;
    bool hasPorts = false;
};

// Walks the elements of a UDH given as hex (its length octet first; at most 149 octets read).
// True when a concatenation element gave a non-zero total and sequence. Ports are filled
// either way. A later element overwrites an earlier one.
bool ParseConcatUdh(std::string_view udhHex, ConcatInfo* info);

// ---- SMS-DELIVER and SMS-STATUS-REPORT ----------------------------------------------------

struct PduTimestamp {
    // The fields as two decimal digits each (year 26 for 2026); zone in quarter hours.
    uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int zoneQuarters = 0;
    uint8_t zoneField = 0;  // the zone's two digits as sent, sign not included
    int FullYear() const { return year >= 80 ? 1900 + year : 2000 + year; }
};

enum class PduKind { kDeliver, kStatusReport, kOther };

struct DecodeOptions {
    bool alphaSenderAddressBug = false;  // alphanumeric address lengths count octets
    bool checkMissingSmsc = true;        // off with DisableInvalidStatusReportCheck
};

struct DecodedPdu {
    PduKind kind = PduKind::kOther;
    uint8_t firstOctet = 0;
    std::string smsc;          // '+' in front when international; empty when absent
    bool smscMissing = false;  // a status report that came without its SMSC field
    bool udhPresent = false;
    std::string address;  // the originator (DELIVER) or the recipient (STATUS-REPORT)
    bool alphanumeric = false;
    uint8_t pid = 0;
    uint8_t dcs = 0;
    PduTimestamp scts;
    unsigned userDataLength = 0;  // as announced: septets or octets
    std::string udhHex;           // length octet included; empty without a UDH
    std::string dataHex;          // the user data after the UDH, as hex
    // The text of a GSM-alphabet message (UTF-8), after the UDH and its fill bits; empty
    // otherwise. UCS-2 and 8-bit data stay in dataHex.
    std::string text;
    bool gsmText = false;
    // STATUS-REPORT only.
    uint8_t messageReference = 0;
    PduTimestamp discharge;
    uint8_t status = 0;
};

enum class DecodeError {
    kNone,
    kNotHex,       // no hex at all
    kTruncated,    // shorter than the fields its lengths announce
    kUnsupported,  // SMS-SUBMIT-REPORT or a reserved type
};

// Decodes a PDU given as hex, stopping at the first character that is not hex (at most 1024
// octets). `error` says why nothing usable came.
DecodedPdu DecodePdu(std::string_view hex, const DecodeOptions& options, DecodeError* error);

// ---- Status reports -----------------------------------------------------------------------

enum class ReportOutcome { kDelivered, kTemporary, kFailed };

// The meaning of a status octet: "(Delivered)", "(Temp Error: Recipient Busy)", ...
const char* StatusText(uint8_t status);
ReportOutcome StatusOutcome(uint8_t status);

// The keys the sender stored to find the submitted message again: the service-centre time
// stamp key ("%02X" of each field value, then '-' and the last 8 characters of the recipient)
// and the reference key ("%02X-" and the same 8 characters).
std::string TimestampReceiptKey(const PduTimestamp& scts, std::string_view recipient);
std::string ReferenceReceiptKey(uint8_t reference, std::string_view recipient);

}  // namespace msgrelay::modem
