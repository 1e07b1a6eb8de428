// Text that goes into a JSON answer: every value from outside becomes one JSON string, so it
// can only ever be a value, never structure.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::http {

// `text` as a JSON string, quotes included: '"' and "\" escaped, control characters (and DEL)
// as \n, \r, \t, \b, \f or \u00XX; well-formed UTF-8 passed as it is; a byte that is not part
// of a well-formed sequence becomes U+FFFD, so the document is valid UTF-8 whatever came in.
std::string JsonString(std::string_view text);

}  // namespace msgrelay::http
