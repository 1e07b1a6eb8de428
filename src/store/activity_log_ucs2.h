// UCS-2 user data, as hex digits, to UTF-8: for the activity logs, the accounting service and
// the keywords of two-way commands.
//
// Binary messages coded in UCS-2 are logged and matched as readable text. The user data is big-endian
// 16-bit units; a high surrogate followed by a low one is one character beyond the basic plane.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay {

// The UTF-8 text of `hex` (upper- or lower-case digits, four per unit). A surrogate that is not
// part of a pair becomes U+FFFD. nullopt when `hex` holds a non-hex character or is not a whole
// number of units, so the caller can log the data as it is.
std::optional<std::string> Ucs2HexToUtf8(std::string_view hex);

}  // namespace msgrelay
