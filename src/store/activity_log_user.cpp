// The per-user activity log: SMS-YYYYMMDD.LOG in each user's log directory.
//
// One lock and one cached file serve every user: the file of the last path used stays open and
// is replaced when another user (or a new date) comes. A user directory may sit on a volume
// that several gateways share, so the write is bracketed by a lock on the file's first byte,
// which the other gateways' writers take too.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/directories.h"
#include "core/file_io.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/activity_log.h"
#include "store/activity_log_files.h"
#include "store/activity_log_format.h"
#include "store/counter_clock.h"

namespace msgrelay {
namespace {

constexpr unsigned kOpenTimeoutMs = 120000;
constexpr unsigned kLockWaitMaxMs = 5000;

// The gateway's own internal account, whose traffic is not a user's.
constexpr std::string_view kInternalAccount = "localsystem";

bool SetFirstByteLock(int fd, short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return fcntl(fd, F_SETLK, &region) == 0;
}

// Takes the first-byte lock, retrying while another writer holds it: attempt n sleeps n * 100
// ms, for at most kLockWaitMaxMs in all. The line is written either way: a stuck writer
// elsewhere must not silence this one.
bool LockFirstByte(int fd) {
    unsigned waited = 0;
    for (unsigned attempt = 1;; ++attempt) {
        if (SetFirstByteLock(fd, F_WRLCK)) {
            return true;
        }
        if ((errno != EACCES && errno != EAGAIN) || waited >= kLockWaitMaxMs) {
            return false;
        }
        const unsigned pause = std::min(attempt * 100, kLockWaitMaxMs - waited);
        platform::SleepMs(pause);
        waited += pause;
    }
}

class UserLogFile {
public:
    static UserLogFile& Instance() {
        static UserLogFile instance;
        return instance;
    }

    // `dir` + `name` is the file as the gateway names it; an existing file whose name differs
    // only in case is used instead when the file is opened.
    void Write(const std::string& dir, const std::string& name, std::string_view line) {
        std::lock_guard lock(mutex_);
        const std::string path = dir + name;
        if (!fd_.Valid() || path != path_) {
            const auto existing = platform::FindNameNoCase(dir, name);
            fd_ = CreateFileWithRetry(existing ? dir + *existing : path,
                                      O_WRONLY | O_CREAT | O_APPEND, platform::kFileMode,
                                      kOpenTimeoutMs);
            path_ = fd_.Valid() ? path : std::string();
            if (!fd_.Valid()) {
                return;
            }
        }
        const bool locked = LockFirstByte(fd_.Get());
        WriteText(fd_.Get(), line);
        if (locked) {
            SetFirstByteLock(fd_.Get(), F_UNLCK);
        }
    }

    void Close() {
        std::lock_guard lock(mutex_);
        fd_.Reset();
        path_.clear();
    }

private:
    std::mutex mutex_;
    platform::UniqueFd fd_;
    std::string path_;
};

bool IsInternalAccount(std::string_view user) {
    return user.size() == kInternalAccount.size() &&
           strncasecmp(user.data(), kInternalAccount.data(), user.size()) == 0;
}

}  // namespace

void LogUser(const UserLogEntry& entry) {
    if (Settings()->disableUserLog || entry.user.empty() || IsInternalAccount(entry.user)) {
        return;
    }
    const auto dir = UserLogDirectory(entry.user);
    if (!dir) {
        return;
    }
    const SmsDateTime now = StoreLocalNow();
    char name[64];
    snprintf(name, sizeof name, "SMS-%04d%02d%02d.LOG", now.year, now.month, now.day);
    UserLogFile::Instance().Write(*dir, name, FormatUserLine(entry, now));
}

void CloseUserActivityLog() {
    UserLogFile::Instance().Close();
}

}  // namespace msgrelay
