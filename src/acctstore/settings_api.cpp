// The exported settings calls: SMSGW.INI, MMSC.INI, the shared-volume file and any INI-form
// file by path. Reads come from the parsed-file cache (ini_file.cpp), writes go through the one
// writer (ini_writer.cpp).
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "acctstore/ini_file.h"
#include "acctstore/ini_writer.h"
#include "acctstore/output_buffer.h"
#include "platform/files.h"

namespace msgrelay::acctstore {
namespace {

// Default names, each joined to ProgramDataDirectory() when no path has been set.
constexpr const char* kSmsIniName = "SMSGW.INI";
constexpr const char* kMmscIniName = "MMSC.INI";
// There is no setter for the shared-volume file, so its path is always built from the program-data
// directory.
constexpr const char* kSharedVolumeIniName = "SMSGWSHARED.INI";

// The file names set at start-up. Until set (or after being set to NULL or ""), the file of
// that name in the program-data directory as it is at the time of the call.
class IniNames {
public:
    // A NULL path is stored as "", which Get treats as unset, so the default path comes back
    // afterwards.
    void Set(std::string& slot, const char* path) {
        std::lock_guard lock(mutex_);
        slot = path != nullptr ? path : "";
    }
    // The slot is read under the lock, but the default path is built after the lock is released,
    // so a change of the program-data directory shows up on the next call.
    std::string Get(const std::string& slot, const char* defaultName) {
        {
            std::lock_guard lock(mutex_);
            if (!slot.empty()) {
                return slot;
            }
        }
        return ProgramDataDirectory() + defaultName;
    }

    // Public so callers can pass the slot to Set and Get; touch these two fields only through
    // those calls.
    std::string sms;   // guarded by mutex_
    std::string mmsc;  // guarded by mutex_

private:
    std::mutex mutex_;
};

// A function-local static is built on first call, whatever the order of static initialization in
// other files.
IniNames& Names() {
    static IniNames names;
    return names;
}

std::string SmsIniPath() {
    return Names().Get(Names().sms, kSmsIniName);
}
std::string MmscIniPath() {
    return Names().Get(Names().mmsc, kMmscIniName);
}

// The mode depends on which argument is NULL. A NULL section lists every section name of the file.
// A NULL key lists the keys of that section, or an empty list when the section is missing.
// Otherwise the call returns the key's value or the default. A NULL buffer or zero size returns 0
// before the file is loaded.
unsigned ReadString(const std::string& path, const char* section, const char* key,
                    const char* defaultValue, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const auto file = LoadIni(path);
    if (section == nullptr) {
        std::vector<std::string_view> names;
        for (const auto& s : file->Sections()) {
            names.push_back(s.name);
        }
        return CopyList(names, buffer, size);
    }
    const IniSection* found = file->FindSection(section);
    if (key == nullptr) {
        std::vector<std::string_view> keys;
        if (found != nullptr) {
            for (const auto& entry : found->entries) {
                keys.push_back(entry.key);
            }
        }
        return CopyList(keys, buffer, size);
    }
    if (found != nullptr) {
        if (const IniEntry* entry = IniFile::FindEntry(*found, key)) {
            return CopyCut(entry->value, buffer, size);
        }
    }
    // The default loses trailing spaces and tabs, so "30 \t" becomes "30". For an all-blank
    // default, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
    std::string_view fallback = defaultValue != nullptr ? defaultValue : "";
    fallback = fallback.substr(0, fallback.find_last_not_of(" \t") + 1);
    return CopyCut(fallback, buffer, size);
}

// Each entry becomes "key=rawValue" when it was written with an equals sign and the bare key
// otherwise; a NULL or missing section gives an empty list.
unsigned ReadSection(const std::string& path, const char* section, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const auto file = LoadIni(path);
    std::vector<std::string> lines;
    if (section != nullptr) {
        if (const IniSection* found = file->FindSection(section)) {
            for (const auto& entry : found->entries) {
                lines.push_back(entry.hasEquals ? entry.key + "=" + entry.rawValue : entry.key);
            }
        }
    }
    // The views point into `lines`, which lives until CopyList has returned.
    return CopyList(std::vector<std::string_view>(lines.begin(), lines.end()), buffer, size);
}

unsigned ReadSectionNames(const std::string& path, char* buffer, unsigned size) {
    return ReadString(path, nullptr, nullptr, nullptr, buffer, size);
}

// The calling thread's unit of work: how deep it is nested and the version of SMSGW.INI it
// saw first (the library is shared by both deliverables, so units begun by the program cover
// the SMPP library's reads too).
struct IniUnit {
    // Counted up by SMSIniBeginUnit and down by SMSIniEndUnit; the version stays pinned only while
    // the count is above 0.
    unsigned depth = 0;
    bool versionKnown = false;
    unsigned long long version = 0;
};

// thread_local, so each thread has its own unit and one thread's unit never pins another thread's
// version.
IniUnit& ThreadUnit() {
    thread_local IniUnit unit;
    return unit;
}

// This thread changed the file or its name: its unit must look again.
void ForgetUnitVersion() {
    ThreadUnit().versionKnown = false;
}

// A fingerprint of the file, not of its contents. It starts from the path's hash and mixes in the
// device, inode, size, and the modification and status-change times in nanoseconds. A missing file
// mixes in 1 instead, so a missing file at one path always gives the same value.
unsigned long long StatVersion() {
    const std::string path = SmsIniPath();
    unsigned long long version = std::hash<std::string>{}(path);
    const auto mix = [&version](unsigned long long value) {
        version ^= value + 0x9E3779B97F4A7C15ULL + (version << 6) + (version >> 2);
    };
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        mix(1);
        return version;
    }
    mix(st.st_dev);
    mix(st.st_ino);
    mix(static_cast<unsigned long long>(st.st_size));
    mix(static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
        static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    mix(static_cast<unsigned long long>(st.st_ctim.tv_sec) * 1000000000ULL +
        static_cast<unsigned long long>(st.st_ctim.tv_nsec));
    return version;
}

// SMSGW.INI holds SMSC passwords: a new one is readable by its owner only.
mode_t NewFileMode(const std::string& path) {
    // Only the last path component is compared, without case, so "/data/smsgw.ini" also gets the
    // private mode.
    const auto slash = path.rfind('/');
    const std::string_view base =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    return EqualsNoCase(base, kSmsIniName) ? platform::kPrivateFileMode : platform::kFileMode;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

// The unit's pinned version is dropped because it fingerprinted the old path; MMSCIniSetFilename
// needs no such step, since the version covers SMSGW.INI only.
void SMSIniSetFilename(const char* path) {
    Names().Set(Names().sms, path);
    ForgetUnitVersion();
}
void MMSCIniSetFilename(const char* path) {
    Names().Set(Names().mmsc, path);
}

unsigned SMSIniGetProfileString(const char* section, const char* key, const char* defaultValue,
                                char* buffer, unsigned size) {
    return ReadString(SmsIniPath(), section, key, defaultValue, buffer, size);
}

unsigned MMSCIniGetProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, unsigned size) {
    return ReadString(MmscIniPath(), section, key, defaultValue, buffer, size);
}

unsigned SharedVolumeIniGetProfileString(const char* section, const char* key,
                                         const char* defaultValue, char* buffer, unsigned size) {
    return ReadString(ProgramDataDirectory() + kSharedVolumeIniName, section, key, defaultValue,
                      buffer, size);
}

unsigned SMSIniGetProfileSection(const char* section, char* buffer, unsigned size) {
    return ReadSection(SmsIniPath(), section, buffer, size);
}

unsigned SMSIniGetSectionNames(char* buffer, unsigned size) {
    return ReadSectionNames(SmsIniPath(), buffer, size);
}

// Outside a unit, every call stats the file afresh. Inside one, the first call stats it and later
// calls return that value until the unit ends or this thread writes or renames the file.
unsigned long long SMSIniGetVersion(void) {
    IniUnit& unit = ThreadUnit();
    if (unit.depth == 0) {
        return StatVersion();
    }
    if (!unit.versionKnown) {
        unit.version = StatVersion();
        unit.versionKnown = true;
    }
    return unit.version;
}

// Only the outermost begin clears the version; nested begins just raise the count, so the whole
// nest shares one version.
void SMSIniBeginUnit(void) {
    IniUnit& unit = ThreadUnit();
    if (unit.depth++ == 0) {
        unit.versionKnown = false;
    }
}

// An end without a matching begin leaves depth at 0 instead of wrapping below zero.
void SMSIniEndUnit(void) {
    IniUnit& unit = ThreadUnit();
    if (unit.depth > 0 && --unit.depth == 0) {
        unit.versionKnown = false;
    }
}

// The version is forgotten whether or not the write succeeded, so the next SMSIniGetVersion in
// this unit stats the file again.
int SMSIniWriteProfileString(const char* section, const char* key, const char* value) {
    const std::string path = SmsIniPath();
    const bool written = WriteIniValue(path, section, key, value, NewFileMode(path));
    ForgetUnitVersion();
    return written ? 1 : 0;
}

int MMSCIniWriteProfileString(const char* section, const char* key, const char* value) {
    const std::string path = MmscIniPath();
    return WriteIniValue(path, section, key, value, NewFileMode(path)) ? 1 : 0;
}

unsigned IniGetProfileString(const char* path, const char* section, const char* key,
                             const char* defaultValue, char* buffer, unsigned size) {
    // A missing path reads like a missing file: every key takes its default.
    return ReadString(path != nullptr ? path : "", section, key, defaultValue, buffer, size);
}

// As in IniGetProfileString, a NULL path reads like a missing file.
unsigned IniGetProfileSection(const char* path, const char* section, char* buffer, unsigned size) {
    return ReadSection(path != nullptr ? path : "", section, buffer, size);
}

unsigned IniGetSectionNames(const char* path, char* buffer, unsigned size) {
    return ReadSectionNames(path != nullptr ? path : "", buffer, size);
}

int IniWriteProfileString(const char* path, const char* section, const char* key,
                          const char* value) {
    // Unlike the reads, a write refuses a NULL or empty path with 0 instead of passing it on to
    // the writer.
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    const bool written = WriteIniValue(path, section, key, value, NewFileMode(path));
    ForgetUnitVersion();  // the path may name SMSGW.INI
    return written ? 1 : 0;
}

}  // extern "C"
