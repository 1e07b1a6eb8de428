/*
 * Turns settings from MMSC.INI and SMSGW.INI into dbbridge's store directories and its retention
 * period. Each public function reads its setting afresh through the profile reader it hands to
 * ReadSetting. The two directory functions share ResolveDirectory, which anchors an empty or
 * relative setting at the program-data directory and creates the directory before returning it, so
 * callers get either a usable path or "".
 */
#include "dbbridge/data_paths.h"

#include <algorithm>
#include <cstdlib>

#include "acctstore/acctstore.h"
#include "platform/files.h"

namespace msgrelay::dbbridge {

namespace {

constexpr unsigned kPathSize = 4096;
constexpr unsigned kDefaultRetainDays = 15;

using ProfileReader = unsigned (*)(const char*, const char*, const char*, char*, unsigned);

std::string ReadSetting(ProfileReader reader, const char* section, const char* key) {
    char value[kPathSize] = {};
    reader(section, key, "", value, sizeof value);
    return value;
}

// A configured directory (absolute, or relative to the program-data directory), else the
// default name under the program-data directory, spelled as it already exists on disk.
std::string ResolveDirectory(std::string configured, const char* defaultName) {
    const std::string base = ProgramDataDirectory();
    if (base.empty()) {
        return {};
    }
    // Backslashes become slashes so a setting written with them is tested for a leading '/' and
    // joined the same way: "data\\mmsc" becomes base + "data/mmsc/".
    std::replace(configured.begin(), configured.end(), '\\', '/');
    std::string dir;
    if (configured.empty()) {
        dir = base + platform::FindNameNoCase(base, defaultName).value_or(defaultName);
    } else if (configured.front() == '/') {
        dir = configured;
    } else {
        dir = base + configured;
    }
    // dir is never empty here, because base or configured is not, so back() is valid.
    if (dir.back() != '/') {
        dir += '/';
    }
    if (!platform::CreateDirectories(dir)) {
        return {};
    }
    return dir;
}

}  // namespace

std::string ProgramDataDirectory() {
    char dir[kPathSize] = {};
    if (GetProgramDataDirectory(dir, sizeof dir) == 0) {
        return {};
    }
    return dir;
}

std::string MmscDataDirectory() {
    return ResolveDirectory(ReadSetting(MMSCIniGetProfileString, "MMSC", "DataDir"), "MMSCDATA");
}

std::string MessageIdTrackingDirectory() {
    return ResolveDirectory(ReadSetting(SMSIniGetProfileString, "SMSGW", "MessageIDTrackingDir"),
                            "SMPPData");
}

unsigned TrackingRetainDays() {
    const std::string value = ReadSetting(SMSIniGetProfileString, "SMSGW", "SMPPDataRetainDays");
    const long days = std::strtol(value.c_str(), nullptr, 10);
    // A value of zero, a negative or non-numeric value, or an empty one falls back to 15 (strtol
    // gives 0 for "abc"), and anything above 36500 is capped, so "99999" gives 36500.
    return days > 0 ? static_cast<unsigned>(std::min(days, 36500L)) : kDefaultRetainDays;
}

}  // namespace msgrelay::dbbridge
