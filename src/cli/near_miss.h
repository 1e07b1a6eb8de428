// "Did you mean": the known name closest to a mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay::cli {

// Edits (insert, delete, replace, swap of two neighbours) between two names, without regard to
// ASCII case.
size_t NameDistance(std::string_view a, std::string_view b);

// The candidate closest to `name` when it is a near miss: at most 2 edits, and fewer than a
// third of the name's length, so short names do not match everything.
std::optional<std::string> NearestName(std::string_view name,
                                       const std::vector<std::string_view>& candidates);

}  // namespace msgrelay::cli
