// Header look-ups on a received header block ("Name: value" lines).
#pragma once

#include <optional>
#include <string_view>

namespace msgrelay::http_client {

// The value of the first header line named `name` (without regard to case), without the
// blanks around it and the line end. The status line is never a match.
std::optional<std::string_view> HeaderValue(std::string_view headers, std::string_view name);

}  // namespace msgrelay::http_client
