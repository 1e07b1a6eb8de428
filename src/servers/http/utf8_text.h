// Whether text from outside is the UTF-8 it claims to be. Well-formed means what the standard
// allows and nothing more: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace msgrelay::http {

// The length (1 to 4) of the well-formed sequence that starts at `at`, or 0 when the bytes there
// are not one.
size_t Utf8SequenceLength(std::string_view text, size_t at);

bool IsWellFormedUtf8(std::string_view text);

}  // namespace msgrelay::http
