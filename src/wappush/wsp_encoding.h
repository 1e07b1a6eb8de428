// The WSP encodings a push message needs: integers, text, content types with their parameters
// and headers, with the well-known values of the WAP assigned numbers (WAP-230) and the IANA
// character set registry. Pure functions appending to a byte string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::wappush {

// uintvar: 7 bits per byte, most significant first, 0x80 on all but the last.
void AppendUintvar(std::string& out, uint32_t value);
// Short-integer (a value below 128 with 0x80 set) when it fits, else Long-integer.
void AppendInteger(std::string& out, uint64_t value);
// Text-string: the text, quoted with 0x7F when it starts with a byte of 0x80 or above, and 0x00.
void AppendText(std::string& out, std::string_view text);
// Value-length: one byte below 31, else 31 and a uintvar.
void AppendValueLength(std::string& out, size_t length);

// The well-known number of a media type ("application/vnd.wap.sic" 0x2E, ...), matched without
// regard to case; nullopt for one without.
std::optional<uint32_t> WellKnownContentType(std::string_view mediaType);
// The IANA MIBenum of a charset name ("utf-8" 106, "iso-8859-1" 4, ...); nullopt when unknown.
std::optional<uint32_t> CharsetMibEnum(std::string_view name);
// The number of a push application ("x-wap-application:mms.ua" 4, or a decimal number).
std::optional<uint32_t> PushApplicationId(std::string_view name);

// A content type's parameters ("; charset=utf-8; type=x", as they follow the media type) as WSP
// parameters: well-known ones with their tokens, others as name and text value.
std::string EncodeContentTypeParameters(std::string_view parameters);

// The content-type field: the media type alone as its short code (or text) when there are no
// parameters, else a value length covering the media type and the parameter bytes.
std::string EncodeContentType(std::string_view mediaType, std::string_view parameterBytes);

// Header lines ("Name: value", separated by CR, LF or both) in WSP form: well-known headers by
// their codes with their value encodings, others as a text name and a text value. Lines without
// a ":" are skipped.
std::string EncodeHeaders(std::string_view lines);

}  // namespace msgrelay::wappush
