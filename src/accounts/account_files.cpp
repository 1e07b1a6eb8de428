/*
 * Builds the paths of an account's files under the user directory, keeping the spelling of any
 * directory or file that already exists whatever its case. Files are opened with O_NOFOLLOW and
 * O_CLOEXEC, and missing directories are created on request. HoldAccountFile repeats
 * open-then-claim until the claim holds, fails for a reason other than contention, or the wait
 * runs out, while readers open without claiming. Reads and writes always seek to offset 0, so a
 * file is read or rewritten from its start.
 */
#include "accounts/account_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/directories.h"
#include "core/file_io.h"
#include "platform/clock.h"

namespace msgrelay::accounts {
namespace {

// The directory already ends in "/", so the name is appended directly. For example, an existing
// "sms.ctr" is used when asked for "SMS.CTR".
std::optional<std::string> AccountFilePath(std::string_view account, std::string_view name) {
    const auto dir = AccountDirectory(account);
    if (!dir) {
        return std::nullopt;
    }
    const auto existing = platform::FindNameNoCase(*dir, name);
    return *dir + (existing ? *existing : std::string(name));
}

// One open of `path`, creating missing directories once when asked to create.
platform::UniqueFd OpenCreatingDirectories(const std::string& path, int flags, bool create) {
    // O_NOFOLLOW refuses a symbolic link as the last path component.
    flags |= O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    platform::UniqueFd fd(::open(path.c_str(), flags, platform::kFileMode));
    // Retries only after ENOENT and only when creating, by building the directories named in the
    // path and opening once more.
    if (!fd.Valid() && errno == ENOENT && create && CreateDirectoryTree(path)) {
        fd.Reset(::open(path.c_str(), flags, platform::kFileMode));
    }
    return fd;
}

}  // namespace

// IsSafePathComponent is checked before the user directory is searched, so an unsafe name never
// reaches a path.
std::optional<std::string> AccountDirectory(std::string_view account) {
    const auto users = UserDirectory();
    if (!users || !IsSafePathComponent(account)) {
        return std::nullopt;
    }
    const auto existing = platform::FindNameNoCase(*users, account);
    return *users + (existing ? *existing : std::string(account)) + "/";
}

std::optional<std::string> QuotaFilePath(std::string_view account, int year) {
    char name[32];
    // 32 bytes holds any int year followed by ".QTA".
    snprintf(name, sizeof name, "%d.QTA", year);
    return AccountFilePath(account, name);
}

std::optional<std::string> CreditFilePath(std::string_view account) {
    return AccountFilePath(account, kCreditFileName);
}

std::optional<std::string> QuotaAlertMarkerPath(std::string_view account) {
    return AccountFilePath(account, kQuotaAlertMarkerName);
}

platform::FileClaim HoldAccountFile(const std::string& path, bool create, unsigned waitMs) {
    // The deadline is fixed once, so the total wait is bounded by `waitMs` plus one open and one 1
    // ms sleep.
    const uint64_t giveUpAt = platform::MonotonicMs() + waitMs;
    for (;;) {
        platform::UniqueFd fd = OpenCreatingDirectories(path, O_RDWR, create);
        if (!fd.Valid()) {
            // A failed open is handed to ClaimOpenedFile as well, so the caller gets an invalid
            // claim whatever the reason.
            return platform::ClaimOpenedFile(std::move(fd), path);
        }
        platform::FileClaim claim = platform::ClaimOpenedFile(std::move(fd), path);
        // Held by another writer (EWOULDBLOCK), or deleted or replaced while we opened it
        // (ESTALE): the next open finds whatever the path names then.
        const bool busy = claim.Error() == EWOULDBLOCK || claim.Error() == ESTALE;
        if (claim.Valid() || !busy || platform::MonotonicMs() >= giveUpAt) {
            return claim;
        }
        platform::SleepMs(1);
    }
}

platform::UniqueFd OpenAccountFileForReading(const std::string& path, bool create) {
    return OpenCreatingDirectories(path, O_RDONLY, create);
}

// Returns -1 when the seek or the read fails; otherwise returns the byte count, which may be below
// `size` for a short file.
long ReadAccountFile(int fd, unsigned char* bytes, size_t size) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return -1;
    }
    size_t done = 0;
    return ReadFileWithRetry(fd, bytes, size, &done) ? static_cast<long>(done) : -1;
}

bool WriteAccountFile(int fd, const unsigned char* bytes, size_t size) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteFileWithRetry(fd, bytes, size, nullptr);
}

// Only a leading "//" counts as a network share.
bool IsNetworkSharePath(std::string_view path) {
    return path.starts_with("//");
}

}  // namespace msgrelay::accounts
