// The UCP frame codec: one frame is STX, "TRN/LEN/O|R/OT/", the fields each followed by "/",
// a two-digit upper-case hexadecimal checksum and ETX. LEN counts every character between STX
// and ETX; the checksum is the sum of the characters from TRN up to and including the last "/",
// modulo 256. Encode and Decode walk the operation tables (ucp_table.h); Describe gives the
// debug log's one-line view with passwords masked.
//
// Decode takes the text between STX and ETX and checks the header, LEN and the checksum before
// it reads a field; every field is checked against its class and size. A result with fewer
// fields than its layout is padded with empty fields (SMSCs leave trailing fields off); more
// fields than the layout is a syntax error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emilink/ucp_table.h"

namespace msgrelay::emilink {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr size_t kHeaderChars = 14;  // "TT/LLLLL/O/OT/"
inline constexpr size_t kMinFrameChars = kHeaderChars + 2;
// LEN has five digits, so 99999 is the protocol's own limit. No operation the library knows
// comes near 4096 characters (a 5x with every field full is under 1500), so anything longer is
// refused before it is buffered further.
inline constexpr size_t kProtocolMaxFrameChars = 99999;
inline constexpr size_t kMaxFrameChars = 4096;

// UCP error codes (EC) the library itself sends or checks.
namespace ec {
inline constexpr int kChecksumError = 1;
inline constexpr int kSyntaxError = 2;
inline constexpr int kOperationNotSupported = 3;
inline constexpr int kOperationNotAllowed = 4;
inline constexpr int kAdcInvalid = 6;
inline constexpr int kAuthenticationFailure = 7;
inline constexpr int kMessageTooLong = 24;
}  // namespace ec

struct UcpMessage {
    int trn = 0;  // 0..99
    int ot = 0;
    Variant variant = Variant::kOperation;
    const OperationDef* def = nullptr;
    std::vector<std::string> fields;  // one per field of def, in table order

    // The field's value; "" for a name the layout lacks.
    std::string_view Get(std::string_view name) const;
    // Sets a field of the layout; false for a name the layout lacks.
    bool Set(std::string_view name, std::string value);
};

// A message with every field of the layout empty; for a result, ACK or NACK already set.
// def is nullptr for an unknown (ot, variant).
UcpMessage MakeMessage(int ot, Variant variant, int trn);

// The checksum of `text` as two upper-case hexadecimal digits.
std::string Checksum(std::string_view text);

// The whole frame, STX and ETX included; nullopt when a field breaks its class or size, the TRN
// is outside 0..99 or the layout is unknown.
std::optional<std::string> Encode(const UcpMessage& message);

enum class DecodeStatus : uint8_t {
    kOk,
    kBadLength,    // shorter than a header or longer than kMaxFrameChars
    kBadHeader,    // TRN, LEN, O/R or OT not in their form
    kLenMismatch,  // LEN is not the frame's length
    kBadChecksum,
    kUnknownOperation,
    kBadFields,  // too many fields, or one that breaks its class or size
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kBadLength;
    UcpMessage message;  // kOk only
    // From the header when it could be read (so an operation can be refused by TRN): -1 else.
    int trn = -1;
    int ot = -1;
    char kind = 0;       // 'O' or 'R' when read
    std::string detail;  // what was wrong, for the debug log
};

// `body` is the text between STX and ETX.
DecodeResult Decode(std::string_view body);

// The EC that refuses an operation decoded with `status` (checksum 01, unknown 03, else 02).
int RefusalCode(DecodeStatus status);

// "O 51 submit short message TRN 03: AdC=0612 OAdC=... PWD=****": the non-empty fields only.
std::string Describe(const UcpMessage& message);

// The frame text for the debug log: control characters shown as "<STX>"/"<ETX>", and the value
// of every secret field of a session management operation replaced by "****". Works on any
// bytes, whole frames or not.
std::string MaskedFrameText(std::string_view frame);

}  // namespace msgrelay::emilink
