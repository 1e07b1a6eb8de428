// Names without regard to case: wildcard matching, look-up of a stored spelling and directory
// scans. Names are created as written, so every look-up has to tolerate another spelling.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/files.h"

namespace msgrelay::platform {

namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Opens a directory stream whose descriptor does not leak into spawned helpers.
DIR* OpenDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        ::close(fd);
    }
    return stream;
}

struct DirCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::atomic<SkippedLinkReporter> skippedLinkReporter{nullptr};

// The type of an entry as the directory itself holds it: a symbolic link is a link, whatever it
// points to. Some file systems do not fill d_type at all; the entry is then looked at without
// following it.
unsigned char EntryType(DIR* stream, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type;
    }
    struct stat st {};
    if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return DT_UNKNOWN;
    }
    if (S_ISLNK(st.st_mode)) {
        return DT_LNK;
    }
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool KindMatches(unsigned char type, EntryKind kind) {
    switch (kind) {
        case EntryKind::kAll:
            return true;
        case EntryKind::kFiles:
            return type == DT_REG;
        case EntryKind::kDirectories:
            return type == DT_DIR;
    }
    return false;
}

// Look-ups that had to list a directory, remembered while the directory stays as it was.
//
// The gateway asks for the same missing names over and over (an account's credit file, whose
// absence means "no credit checking", on every submission), and each miss would list the whole
// directory. Any entry added, removed or renamed changes the directory's modification time, so
// an answer stays good while the directory keeps the same identity and time stamp. Time stamps
// are coarse (down to whole seconds on some file systems): two changes within one tick leave
// the same stamp, so an answer is kept only when the directory had not changed for a while
// before the listing began, and never longer than a few seconds in any case.
class ListedLookupCache {
public:
    std::optional<std::optional<std::string>> Find(const std::string& key, const struct stat& dir,
                                                   uint64_t nowMs) {
        std::lock_guard lock(mutex_);
        const auto it = answers_.find(key);
        if (it == answers_.end()) {
            return std::nullopt;
        }
        const Answer& answer = it->second;
        if (nowMs - answer.listedAtMs > kKeepMs || !SameDirectory(answer, dir)) {
            answers_.erase(it);
            return std::nullopt;
        }
        return answer.name;
    }

    // `dir` was taken before the listing began, at wall-clock `listedAtNs` (since the epoch).
    void Store(const std::string& key, const struct stat& dir, int64_t listedAtNs, uint64_t nowMs,
               const std::optional<std::string>& name) {
        const int64_t changedNs = dir.st_mtim.tv_sec * kNsPerSecond + dir.st_mtim.tv_nsec;
        if (changedNs > listedAtNs - kSettledNs) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (answers_.size() >= kMaxAnswers) {
            answers_.clear();
        }
        answers_[key] = Answer{dir.st_dev, dir.st_ino, dir.st_mtim, nowMs, name};
    }

private:
    static constexpr int64_t kNsPerSecond = 1000000000;
    static constexpr int64_t kSettledNs = 2 * kNsPerSecond;  // coarser than any stamp tick
    static constexpr uint64_t kKeepMs = 5000;
    static constexpr size_t kMaxAnswers = 1024;

    struct Answer {
        dev_t dev;
        ino_t ino;
        timespec changed;
        uint64_t listedAtMs;  // monotonic
        std::optional<std::string> name;
    };

    static bool SameDirectory(const Answer& answer, const struct stat& dir) {
        return answer.dev == dir.st_dev && answer.ino == dir.st_ino &&
               answer.changed.tv_sec == dir.st_mtim.tv_sec &&
               answer.changed.tv_nsec == dir.st_mtim.tv_nsec;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Answer> answers_;  // key: directory, NUL, folded name
};

ListedLookupCache listedLookups;

int64_t WallClockNs() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

void SetSkippedLinkReporter(SkippedLinkReporter reporter) {
    skippedLinkReporter.store(reporter);
}

bool MatchFileName(std::string_view pattern, std::string_view name) {
    // "*.*" is the gateway's way of saying "every file", names without a dot included.
    if (pattern == "*.*") {
        pattern = "*";
    }
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;  // position of the last "*" seen
    size_t starN = 0;                       // where that "*" currently stops in the name
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Let the last "*" swallow one more character and retry from there. Earlier stars
            // never need to move: the last one can absorb anything they could.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::optional<std::string> FindNameNoCase(const std::string& dir, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string exact(name);
    struct stat st {};
    if (::lstat(JoinPath(dir, exact).c_str(), &st) == 0) {
        return exact;
    }
    struct stat dirStat {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &dirStat) != 0) {
        return std::nullopt;
    }
    std::string key = dir;
    key += '\0';
    std::transform(name.begin(), name.end(), std::back_inserter(key), FoldAscii);
    const uint64_t nowMs = MonotonicMs();
    if (auto known = listedLookups.Find(key, dirStat, nowMs)) {
        return *known;
    }
    const int64_t listedAtNs = WallClockNs();
    DirPtr stream(OpenDirectory(dir));
    if (!stream) {
        return std::nullopt;
    }
    // Several spellings may coexist; the smallest in byte order wins so every caller agrees.
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view candidate(entry->d_name);
        if (EqualNoCase(candidate, name) && (!found || candidate < *found)) {
            found = std::string(candidate);
        }
    }
    listedLookups.Store(key, dirStat, listedAtNs, nowMs, found);
    return found;
}

std::vector<std::string> ListDirectory(const std::string& dir, std::string_view pattern,
                                       EntryKind kind) {
    std::vector<std::string> names;
    DirPtr stream(OpenDirectory(dir));
    if (!stream) {
        return names;
    }
    while (const dirent* entry = ::readdir(stream.get())) {
        if (entry->d_name[0] == '.' || !MatchFileName(pattern, entry->d_name)) {
            continue;
        }
        const unsigned char type = EntryType(stream.get(), entry);
        if (type == DT_LNK) {
            // A link leads out of the tree the caller walks: never listed, only reported.
            if (const SkippedLinkReporter report = skippedLinkReporter.load()) {
                report(JoinPath(dir, entry->d_name));
            }
            continue;
        }
        if (KindMatches(type, kind)) {
            names.emplace_back(entry->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace msgrelay::platform
