// The gateway process's own figures for monitoring, read from /proc: when it started, its
// resident memory and its open descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace msgrelay::admin {

struct ProcessFigures {
    std::optional<double> startTimeSeconds;  // since the epoch
    std::optional<uint64_t> residentBytes;
    std::optional<uint64_t> openDescriptors;
};

ProcessFigures ReadProcessFigures();

// The start time in clock ticks after boot (field 22) of a /proc/<pid>/stat text, whose second
// field (the command name in parentheses) may itself hold blanks and parentheses.
std::optional<uint64_t> StartTicksFromStat(std::string_view statText);

}  // namespace msgrelay::admin
