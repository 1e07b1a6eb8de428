// The CIMD2 frame codec: one frame is STX, "OO:NNN" (operation code and packet number), TAB,
// the parameters each as "PPP:value" followed by TAB, an optional two-digit upper-case
// hexadecimal checksum and ETX. The checksum is the sum of the bytes from STX through the last
// TAB, modulo 256; a frame without one is taken as it is, a frame with a wrong one is refused.
// Encode and Decode walk the operation tables (cimd_table.h); Describe gives the debug log's
// one-line view with the password masked.
//
// Decode takes the text between STX and ETX and checks the header and the checksum before it
// reads a parameter; every parameter is checked against the operation's table, its class and
// size. Parameters may arrive in any order; one the operation does not carry, or twice, is
// refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tellink/cimd_table.h"

namespace msgrelay::tellink {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kTab = 0x09;
inline constexpr size_t kHeaderChars = 7;  // "OO:NNN" and TAB
// No operation the library knows comes near 2048 characters (a submit with every parameter full
// is under 1300), so anything longer is refused before it is buffered further.
inline constexpr size_t kMaxFrameChars = 2048;
inline constexpr int kMaxPacketNumber = 255;

// CIMD2 error codes (parameter 900) the library itself sends or checks.
namespace ec {
inline constexpr int kUnexpectedOperation = 1;
inline constexpr int kSyntaxError = 2;
inline constexpr int kUnsupportedParameter = 3;
inline constexpr int kRequestedOperationFailed = 9;
inline constexpr int kInvalidLogin = 100;
inline constexpr int kIncorrectDestinationAddress = 300;
inline constexpr int kUserDataSyntaxError = 302;
}  // namespace ec

struct CimdMessage {
    int op = 0;
    int packet = 0;  // 0..255
    const OperationDef* def = nullptr;
    std::vector<std::string> values;  // one per parameter of def, in table order; "" is absent

    // The parameter's value; "" for one absent or not in the table.
    std::string_view Get(int code) const;
    // Sets a parameter of the table; false for a code the operation does not carry.
    bool Set(int code, std::string value);
    bool Has(int code) const { return !Get(code).empty(); }
};

// A message without parameters; def is nullptr for an unknown operation code.
CimdMessage MakeMessage(int op, int packet);

// The checksum of a frame's bytes from STX through the last TAB, as two upper-case hex digits.
std::string Checksum(std::string_view fromStx);

// The whole frame, STX, checksum and ETX included; nullopt when a value breaks its class or
// size, the packet number is outside 0..255, the operation is unknown or the frame would pass
// kMaxFrameChars.
std::optional<std::string> Encode(const CimdMessage& message);

enum class DecodeStatus : uint8_t {
    kOk,
    kBadLength,  // shorter than a header or longer than kMaxFrameChars
    kBadHeader,  // operation code or packet number not in their form
    kBadChecksum,
    kUnknownOperation,
    kBadParameters,         // not "PPP:value", twice, or a value that breaks its class or size
    kUnsupportedParameter,  // a parameter the operation does not carry
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kBadLength;
    CimdMessage message;  // kOk only
    // From the header when it could be read (so an operation can be refused by number): -1 else.
    int op = -1;
    int packet = -1;
    std::string detail;  // what was wrong, for the debug log
};

// `body` is the text between STX and ETX.
DecodeResult Decode(std::string_view body);

// "03 submit #001: destination address=0612345678 password=****": present parameters only.
std::string Describe(const CimdMessage& message);

// The frame text for the debug log: STX and ETX shown as "<STX>"/"<ETX>", other control
// characters but TAB as ".", and every password value (011) replaced by "****". Works on any
// bytes, whole frames or not.
std::string MaskedFrameText(std::string_view frame);

}  // namespace msgrelay::tellink
