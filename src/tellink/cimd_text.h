// The CIMD2 text form of user data and alphanumeric addresses: the GSM default alphabet written
// in 7-bit ASCII. A character that printable ASCII has at the same place stands for itself; the
// others are "_" and two characters ("_a\"" for "ä", "_gd" for "Δ", "_--" for "_" itself, "_Oa"
// for "@"), and an extension character is "_XX" and its code's character ("_XX(" for "{",
// "_XXe" for "€"). Text from an SMSC that writes "[", "{" or "~" as they stand is read as ASCII.
// Conversions to and from UTF-8 go through the gateway's GSM tables, so a character outside
// the alphabet becomes its look-alike (or "-") exactly as on every other link.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::tellink {

// UTF-8 to the CIMD text form; at most maxChars GSM characters are taken (0: no limit).
std::string Utf8ToCimdText(std::string_view utf8, size_t maxChars = 0);

// The CIMD text form to UTF-8. An "_" that starts no known combination stands for itself.
std::string CimdTextToUtf8(std::string_view text);

}  // namespace msgrelay::tellink
