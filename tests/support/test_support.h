// Small fixtures shared by the test executables: temporary directories, environment
// variables, file helpers and condition waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace msgrelay::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path, ending in "/".
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for the scope, restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Writes `content` to `path` (creating parent directories). Aborts the test on failure.
void WriteFile(const std::string& path, const std::string& content);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Polls `condition` every 10 ms until it holds or `timeout` passes. True when it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when `dir` holds an entry whose name starts with "." (a file still being written, or one
// left behind). The gateway's own listings never show such names, so this reads the raw entries.
bool HasHiddenEntries(const std::string& dir);

// Today's message count in `account`'s quota file under the gateway home `home` (0 while it has
// none): the per-day counts of a year, 4 bytes little-endian each, indexed by day of the year.
uint32_t QuotaToday(const std::string& home, const std::string& account);

// Permission bits of a path (st_mode & 07777), or -1 when missing.
int FileMode(const std::string& path);

// A TCP port on 127.0.0.1 that nothing listens on right now.
unsigned FreeLoopbackPort();

}  // namespace msgrelay::testing
