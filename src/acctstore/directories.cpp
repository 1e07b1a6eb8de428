// Data directories. $MSGRELAY_HOME is the program-data directory; the private, log and
// debug-log directories default to it and can each be moved by their own variable. The
// environment is read on every call, so a test (or an embedding program) can point the store
// elsewhere at any time; relative values are taken against the working directory seen at the
// first call, so a later chdir does not move the data.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "acctstore/output_buffer.h"
#include "platform/files.h"

namespace msgrelay::acctstore {
namespace {

constexpr const char* kDefaultHome = "msgrelay-data";

const std::string& StartDirectory() {
    static const std::string start = [] {
        std::string cwd(4096, '\0');
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) {
                return std::string("/");
            }
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(cwd.find('\0'));
        return cwd;
    }();
    return start;
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string Absolute(const std::string& path) {
    const std::string& start = StartDirectory();  // captured on the first call of any kind
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    return WithSlash(start) + path;
}

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

uint64_t CoarseMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// The directories this thread found in place lately. A route thread builds several paths for
// every message it sends; one look a second per directory is enough to put back a directory
// that was removed under the gateway.
struct RecentlySeen {
    static constexpr size_t kEntries = 4;
    static constexpr uint64_t kTrustMs = 1000;
    std::string dir[kEntries];
    uint64_t seenAt[kEntries] = {};
    size_t next = 0;

    bool Fresh(const std::string& path, uint64_t now) const {
        for (size_t i = 0; i < kEntries; ++i) {
            if (dir[i] == path && now - seenAt[i] < kTrustMs) {
                return true;
            }
        }
        return false;
    }
    void Note(const std::string& path, uint64_t now) {
        for (size_t i = 0; i < kEntries; ++i) {
            if (dir[i] == path) {
                seenAt[i] = now;
                return;
            }
        }
        dir[next] = path;
        seenAt[next] = now;
        next = (next + 1) % kEntries;
    }
};

std::string Prepared(const std::string& path) {
    std::string dir = WithSlash(Absolute(path));
    // Called for nearly every path the gateway builds: at most one stat a second when the
    // directory is there. A failure to create is not reported here: the caller's first file
    // operation reports it with the path, which says more than an empty directory name would.
    thread_local RecentlySeen seen;
    const uint64_t now = CoarseMs();
    if (seen.Fresh(dir, now)) {
        return dir;
    }
    if (platform::IsDirectory(dir) || platform::CreateDirectories(dir)) {
        seen.Note(dir, now);
    }
    return dir;
}

std::string Overridable(const char* variable) {
    if (const char* value = NonEmptyEnv(variable)) {
        return Prepared(value);
    }
    return ProgramDataDirectory();
}

}  // namespace

std::string ProgramDataDirectory() {
    const char* home = NonEmptyEnv("MSGRELAY_HOME");
    return Prepared(home != nullptr ? home : kDefaultHome);
}

std::string PrivateDataDirectory() {
    return Overridable("MSGRELAY_PRIVATE_DIR");
}
std::string LogDirectory() {
    return Overridable("MSGRELAY_LOG_DIR");
}
std::string DebugLogDirectory() {
    return Overridable("MSGRELAY_DEBUG_LOG_DIR");
}

std::string RealProgramDirectory() {
    std::string target(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

unsigned GetProgramDataDirectory(char* buffer, unsigned size) {
    return CopyWhole(ProgramDataDirectory(), buffer, size);
}

unsigned GetPrivateDataDirectory(char* buffer, unsigned size) {
    return CopyWhole(PrivateDataDirectory(), buffer, size);
}

unsigned GetLogDirectory(char* buffer, unsigned size) {
    return CopyWhole(LogDirectory(), buffer, size);
}

unsigned GetDebugLogDirectory(char* buffer, unsigned size) {
    return CopyWhole(DebugLogDirectory(), buffer, size);
}

unsigned GetMMSCLogDirectory(char* buffer, unsigned size) {
    return CopyWhole(LogDirectory(), buffer, size);
}

unsigned GetRealProgramDirectory(char* buffer, unsigned size) {
    return CopyWhole(RealProgramDirectory(), buffer, size);
}

}  // extern "C"
