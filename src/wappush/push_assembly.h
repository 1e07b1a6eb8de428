// One connectionless WSP Push PDU from a push request: the body (hexadecimal, XML compiled to
// WBXML, or raw), the content type with its parameters, extra headers, the push application id,
// and the provisioning bootstrap's security parameters (SEC and an HMAC-SHA1 MAC). The bytes are
// what SMS user data carries to the handset's WAP push port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wappush/wbxml_compiler.h"

namespace msgrelay::wappush {

enum class BodyForm { kRaw = 0, kHex = 1, kXml = 2 };

struct PushRequest {
    std::string_view contentType;  // media type, then "; name=value" parameters (499 at most)
    std::string_view body;
    BodyForm bodyForm = BodyForm::kRaw;
    std::string_view applicationId;   // for X-WAP-Application-ID, or ""
    std::string_view extraHeaders;    // "Name: value" lines, or ""
    std::string_view securityMethod;  // "NETWPIN", "USERNETWPIN", another name (USERPIN), or ""
    std::string_view securityKey;     // IMSI[:PIN] for the network methods, else the PIN; "" none
    size_t capacity = 0;              // bytes the PDU may take; 0 means 1000
    CompileOptions compile;           // for an XML body (inputUtf8 is set by the assembly)
};

struct PushResult {
    bool ok = false;
    std::string pdu;
    std::string error;  // "XML Content Not Recognised", "Push data is too large (...)"
    // Debug lines, each with the label to log it under (the compiler's, or
    // "CreateWAPPushBinary").
    std::vector<std::pair<std::string, std::string>> notes;
};

PushResult CreateWAPPushBinary(const PushRequest& request);

// The IMSI in the semi-octet form the network PIN key uses: a first nibble of 9 for an odd number
// of digits and 1 for an even one, then the digits (at most 15), the earlier digit of each byte
// in its low nibble, and 0xF filling the last byte when needed.
std::string EncodeImsi(std::string_view imsi);

// The 40 upper-case hexadecimal digits of HMAC-SHA1 of `data` under `key`.
std::string HmacSha1Hex(std::string_view key, std::string_view data);

}  // namespace msgrelay::wappush
