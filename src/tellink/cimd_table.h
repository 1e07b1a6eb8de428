// The one description of every CIMD2 operation the library knows: its two-digit operation
// code, its name and the parameters it may carry, in the order the library writes them, each
// with its three-digit code, name, character class and size. Encode, Decode, Describe and the
// password masking of the debug log all walk these tables, so they cannot disagree on a layout.
#pragma once

#include <cstdint>
#include <span>

namespace msgrelay::tellink {

// What characters a parameter value may hold; checked by Decode before anything reads it.
enum class ParamClass : uint8_t {
    kDigits,   // decimal digits
    kAddress,  // decimal digits, optionally after "+"
    kHex,      // hexadecimal digits (user data binary and header)
    kText,     // 7-bit characters other than STX, ETX and TAB (user data in the CIMD text form)
};

struct ParamDef {
    int code;
    const char* name;
    ParamClass paramClass;
    uint16_t maxChars;
    bool secret = false;  // masked as "****" in the debug log and in descriptions
};

struct OperationDef {
    int code;
    const char* name;
    std::span<const int> params;  // parameter codes, in writing order
};

// The table entry, or nullptr for an operation code the library does not know.
const OperationDef* FindOperationDef(int code);

// The parameter's definition, or nullptr for a code the library does not know.
const ParamDef* FindParamDef(int code);

// True when `def` may carry parameter `code`.
bool Carries(const OperationDef& def, int code);

// "submit" for 03; "unknown" for a code without a table entry.
const char* OperationName(int code);

// Operation codes. A response has the code of its operation plus 50.
namespace op {
inline constexpr int kLogin = 1;
inline constexpr int kLogout = 2;
inline constexpr int kSubmit = 3;
inline constexpr int kDeliverMessage = 20;
inline constexpr int kDeliverStatusReport = 23;
inline constexpr int kAlive = 40;
inline constexpr int kResponseOffset = 50;
inline constexpr int kGeneralErrorResponse = 98;
inline constexpr int kNack = 99;
}  // namespace op

// Parameter codes.
namespace param {
inline constexpr int kUserIdentity = 10;
inline constexpr int kPassword = 11;
inline constexpr int kSubaddress = 12;
inline constexpr int kWindowSize = 19;
inline constexpr int kDestinationAddress = 21;
inline constexpr int kOriginatingAddress = 23;
inline constexpr int kOriginatingImsi = 24;
inline constexpr int kOriginatedVisitedMsc = 26;
inline constexpr int kAlphanumericOriginatingAddress = 27;
inline constexpr int kDataCodingScheme = 30;
inline constexpr int kUserDataHeader = 32;
inline constexpr int kUserData = 33;
inline constexpr int kUserDataBinary = 34;
inline constexpr int kMoreMessagesToSend = 44;
inline constexpr int kValidityPeriodRelative = 50;
inline constexpr int kValidityPeriodAbsolute = 51;
inline constexpr int kProtocolIdentifier = 52;
inline constexpr int kReplyPath = 55;
inline constexpr int kStatusReportRequest = 56;
inline constexpr int kServiceCentreTimeStamp = 60;
inline constexpr int kStatusCode = 61;
inline constexpr int kStatusErrorCode = 62;
inline constexpr int kDischargeTime = 63;
inline constexpr int kTariffClass = 64;
inline constexpr int kServiceDescription = 65;
inline constexpr int kPriority = 67;
inline constexpr int kErrorCode = 900;
inline constexpr int kErrorText = 901;
}  // namespace param

}  // namespace msgrelay::tellink
