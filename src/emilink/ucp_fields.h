// The value rules of UCP fields, over plain strings: IRA-encoded text (each character as two
// hexadecimal digits), alphanumeric originator addresses (OTOA 5039), the XSer extra services
// (type 01 UDH, type 02 DCS) and UCS-2 payloads. Text conversions go through the gateway's text
// codec (GSM default alphabet, UCS-2).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::emilink {

// Upper-case hexadecimal of the bytes, and back (nullopt for an odd length or a non-hex digit).
std::string HexEncode(std::string_view bytes);
std::optional<std::string> HexDecode(std::string_view hex);

// MT 3 text: UTF-8 through the GSM default alphabet (characters outside it become look-alikes
// or "-") to the 8-bit characters the alphabet maps to, IRA-hex-encoded. And the mirror.
std::string TextToIraHex(std::string_view utf8);
std::optional<std::string> IraHexToText(std::string_view hex);

// UCS-2 payloads: UTF-8 to big-endian UTF-16 as hex, and back.
std::string TextToUcs2Hex(std::string_view utf8);
std::optional<std::string> Ucs2HexToText(std::string_view hex);

// The OAdC of an alphanumeric sender (OTOA 5039): two hex digits giving the number of
// semi-octets that carry the packed characters, then the GSM 7-bit packed characters as hex.
// At most 11 characters are taken. "ALPHA@NUM" -> "10412614190438AB4D".
std::string EncodeAlphanumericAddress(std::string_view utf8);
std::optional<std::string> DecodeAlphanumericAddress(std::string_view oadc);

// True for an address the AdC and numeric OAdC fields take: 1 to 16 decimal digits.
bool IsNumericAddress(std::string_view address);

// XSer: a sequence of type (2 hex), length (2 hex) and that many octets as hex.
struct ExtraServices {
    std::string udhHex;  // type 01: the user data header, its length octet included
    int dcs = -1;        // type 02: the data coding scheme; -1 when absent
};
std::string EncodeXSer(const ExtraServices& services);
// Types the library does not use are skipped; nullopt when the text is not such a sequence.
std::optional<ExtraServices> DecodeXSer(std::string_view xser);

// True when a data coding scheme says UCS-2: the general data coding groups (0x00-0x3F) with
// alphabet bits 10, or the message waiting group that stores UCS-2 (0xEx).
bool IsUcs2DataCoding(int dcs);

}  // namespace msgrelay::emilink
