/*
 * Reads the process's start time, resident memory and open descriptor count from /proc. Each
 * figure is left empty when its source cannot be read or parsed, so a missing /proc gives an empty
 * ProcessFigures rather than an error. The start time is the boot time from /proc/stat plus the
 * start ticks from /proc/self/stat divided by the clock tick rate.
 */
#include "admin/process_figures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace msgrelay::admin {
namespace {

std::optional<std::string> ReadWhole(const char* path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "btime" line of /proc/stat: the boot time in seconds since the epoch.
std::optional<uint64_t> BootTime() {
    const auto text = ReadWhole("/proc/stat");
    if (!text) {
        return std::nullopt;
    }
    // The leading line feed makes the match start a line. The number begins 7 characters on, just
    // after "\nbtime ".
    const size_t at = text->find("\nbtime ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(text->c_str() + at + 7, nullptr, 10);
}

std::optional<uint64_t> CountDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return std::nullopt;
    }
    uint64_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count > 0 ? count - 1 : 0;  // less the descriptor of the listing itself
}

}  // namespace

std::optional<uint64_t> StartTicksFromStat(std::string_view statText) {
    // The last ")" ends the command name, so a name such as "a) b" cannot shift the fields that
    // follow it.
    const size_t close = statText.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // After the name: field 3 (state) is the first; the start time is field 22.
    std::istringstream fields{std::string(statText.substr(close + 1))};
    std::string field;
    // Reads 20 tokens, fields 3 to 22, and the loop leaves the last one, field 22, in `field`.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    char* end = nullptr;
    const uint64_t ticks = std::strtoull(field.c_str(), &end, 10);
    // A field with no digits, or with characters after them, is refused rather than read as part
    // of a number.
    if (end == field.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return ticks;
}

ProcessFigures ReadProcessFigures() {
    ProcessFigures figures;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const auto stat = ReadWhole("/proc/self/stat");
    const auto boot = BootTime();
    if (stat && boot && ticksPerSecond > 0) {
        if (const auto ticks = StartTicksFromStat(*stat)) {
            figures.startTimeSeconds =
                static_cast<double>(*boot) +
                static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond);
        }
    }
    if (const auto statm = ReadWhole("/proc/self/statm")) {
        std::istringstream fields(*statm);
        uint64_t size = 0;
        uint64_t resident = 0;
        if (fields >> size >> resident) {
            // statm counts pages, so the second value times the page size gives bytes: 2500 pages
            // of 4096 bytes is 10240000.
            figures.residentBytes = resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        }
    }
    figures.openDescriptors = CountDescriptors();
    return figures;
}

}  // namespace msgrelay::admin
