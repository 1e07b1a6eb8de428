/*
 * Parses INI text into immutable IniFile snapshots and serves them from one process-wide cache
 * keyed by path. Load stats the path and returns the cached snapshot when the file's identity
 * still matches and the entry is past its racy window. Otherwise it re-reads the file through a
 * single descriptor, reuses the old snapshot when the bytes are unchanged, and parses afresh only
 * when they differ. StoreIniWritten lets a writer install the text it just wrote. The mutex guards
 * only map access and is never held while reading or parsing.
 */
#include "acctstore/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace msgrelay::acctstore {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Checked against the fstat size and again against the bytes actually read, so a file that grows
// during the read still stops at this limit.
constexpr std::size_t kMaxIniFileSize = 64 * 1024 * 1024;  // a settings file, not a database
// Put evicts the least recently used entry only when a new path would exceed this; replacing a
// path already cached never evicts.
constexpr std::size_t kMaxCachedFiles = 64;
// File times advance in clock ticks, so a rewrite within the tick of the last read can leave
// size and times unchanged. A file modified this close to our read is compared by content until
// a later read happens well after its last modification.
constexpr int64_t kRacyWindowNs = 1'000'000'000;

// Only A to Z are folded, so bytes outside ASCII, such as UTF-8 letters, must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal only when all five fields match, so a new inode (a file replaced by rename), a size change
// or any time change counts as a different file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;

    bool operator==(const FileId&) const = default;
};

// For example, tv_sec 2 and tv_nsec 5 give 2000000005.
int64_t ToNs(const timespec& ts) {
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

FileId IdOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino, st.st_size, ToNs(st.st_mtim), ToNs(st.st_ctim)};
}

// Uses the same clock that file times are stamped with, so readAtNs can be compared with mtime and
// ctime.
int64_t RealtimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ToNs(ts);
}

struct CacheEntry {
    FileId id;
    int64_t readAtNs = 0;  // clock reading taken before the content was read
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const IniFile> file;
    uint64_t lastUse = 0;

    // For example, with mtime and ctime at 10.2 s, a read at 10.9 s is racy (11.2 > 10.9), while a
    // read at 11.3 s is not.
    bool Racy() const { return std::max(id.mtimeNs, id.ctimeNs) + kRacyWindowNs > readAtNs; }
};

class IniCache {
public:
    std::shared_ptr<const IniFile> Load(const std::string& path);
    void Store(const std::string& path, std::string text);

private:
    void Put(const std::string& path, CacheEntry entry);

    std::mutex mutex_;
    std::unordered_map<std::string, CacheEntry> entries_;  // guarded by mutex_
    uint64_t useCounter_ = 0;                              // guarded by mutex_
};

// Missing, non-regular and unreadable files all get this one shared snapshot with zero sections,
// never nullptr.
const std::shared_ptr<const IniFile>& EmptyFile() {
    static const auto empty = std::make_shared<const IniFile>();
    return empty;
}

// Reads the file through one descriptor so the identity recorded belongs to the content read.
int ReadIdentified(const std::string& path, FileId& id, std::string& text) {
    platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return errno;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    if (static_cast<std::size_t>(st.st_size) > kMaxIniFileSize) {
        return EFBIG;
    }
    id = IdOf(st);
    text.clear();
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd.Get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than reported as an error.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (text.size() + static_cast<std::size_t>(got) > kMaxIniFileSize) {
            return EFBIG;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

std::shared_ptr<const IniFile> IniCache::Load(const std::string& path) {
    struct stat st {};
    // A failed stat returns the empty snapshot but leaves any cache entry in place, so the file
    // reappearing unchanged still matches it.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return EmptyFile();
    }
    std::shared_ptr<const std::string> cachedText;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.id == IdOf(st)) {
            it->second.lastUse = ++useCounter_;
            if (!it->second.Racy()) {
                return it->second.file;
            }
            // Same identity but racy: keep the cached text to compare against a fresh read.
            cachedText = it->second.text;
        }
    }
    // Taken before opening, so readAt is never later than the content it describes, which keeps
    // Racy conservative.
    const int64_t readAt = RealtimeNs();
    FileId id;
    auto text = std::make_shared<std::string>();
    if (ReadIdentified(path, id, *text) != 0) {
        return EmptyFile();
    }
    CacheEntry entry{id, readAt, text, nullptr, 0};
    // Equal bytes mean the old parse is still valid; refreshing id and readAt lets the entry stop
    // being racy once a later read falls outside the window.
    if (cachedText != nullptr && *cachedText == *text) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        // Compares pointers, so the refresh applies only if no other Load or Store replaced the
        // entry since it was copied.
        if (it != entries_.end() && it->second.text == cachedText) {
            it->second.id = id;
            it->second.readAtNs = readAt;
            return it->second.file;
        }
    }
    // Parsing happens outside the lock; two threads may parse the same file, and the later Put
    // wins.
    entry.file = std::make_shared<const IniFile>(IniFile::Parse(*text));
    auto file = entry.file;
    Put(path, std::move(entry));
    return file;
}

void IniCache::Store(const std::string& path, std::string text) {
    // Taken before stat, so a change in the same clock tick as the write leaves the entry racy and
    // forces a content compare.
    const int64_t now = RealtimeNs();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::lock_guard lock(mutex_);
        // Without an identity to record, the entry is dropped so the next Load reads the file.
        entries_.erase(path);
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(text));
    auto file = std::make_shared<const IniFile>(IniFile::Parse(*shared));
    Put(path, CacheEntry{IdOf(st), now, std::move(shared), std::move(file), 0});
}

void IniCache::Put(const std::string& path, CacheEntry entry) {
    std::lock_guard lock(mutex_);
    entry.lastUse = ++useCounter_;
    // The scan is linear but bounded by kMaxCachedFiles entries.
    if (entries_.size() >= kMaxCachedFiles && entries_.find(path) == entries_.end()) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) {
                oldest = it;
            }
        }
        entries_.erase(oldest);
    }
    entries_.insert_or_assign(path, std::move(entry));
}

IniCache& Cache() {
    static IniCache cache;
    return cache;
}

// For example, 'ab' becomes ab; "a' and a lone " are returned as they are.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces and tabs count as blanks; an all-blank line yields an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

ClassifiedLine ClassifyLine(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty()) {
        return {LineKind::kBlank, {}};
    }
    if (line.front() == ';') {
        return {LineKind::kComment, {}};
    }
    if (line.front() == '[') {
        // Text after the first "]" is ignored; a header without one names the rest of the line.
        const auto close = line.find(']');
        // For "[Main] x", close is 5 and the length is 4, giving "Main"; with no "]", npos as the
        // length takes the rest of the line.
        const auto name = line.substr(1, close == std::string_view::npos ? close : close - 1);
        return {LineKind::kHeader, TrimBlanks(name)};
    }
    // The key is the text before the first "=", or the whole trimmed line when there is none.
    return {LineKind::kEntry, TrimBlanks(line.substr(0, line.find('=')))};
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile file;
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    bool inSection = false;  // lines before the first header belong to no section
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A final line without "\n" is consumed whole, so the loop ends.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const ClassifiedLine classified = ClassifyLine(line);
        if (classified.kind == LineKind::kHeader) {
            // Duplicate headers each get their own section; FindSection returns only the first.
            file.sections_.push_back(IniSection{std::string(classified.name), {}});
            inSection = true;
            continue;
        }
        // Comments, blank lines and entries before the first header are dropped.
        if (classified.kind != LineKind::kEntry || !inSection) {
            continue;
        }
        IniEntry entry;
        entry.key = std::string(classified.name);
        line = TrimBlanks(line);
        // A line without "=" keeps an empty value and hasEquals false.
        if (const auto equals = line.find('='); equals != std::string_view::npos) {
            const auto rawValue = TrimBlanks(line.substr(equals + 1));
            entry.rawValue = std::string(rawValue);
            entry.value = std::string(Unquote(rawValue));
            entry.hasEquals = true;
        }
        file.sections_.back().entries.push_back(std::move(entry));
    }
    return file;
}

const IniSection* IniFile::FindSection(std::string_view name) const {
    for (const auto& section : sections_) {
        if (EqualsNoCase(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

const IniEntry* IniFile::FindEntry(const IniSection& section, std::string_view key) {
    for (const auto& entry : section.entries) {
        if (EqualsNoCase(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

int ReadIniText(const std::string& path, std::string& text) {
    FileId ignored;
    // Goes through the same type and size checks as the cache, so writers and readers accept the
    // same files.
    return ReadIdentified(path, ignored, text);
}

std::shared_ptr<const IniFile> LoadIni(const std::string& path) {
    return Cache().Load(path);
}

void StoreIniWritten(const std::string& path, std::string text) {
    Cache().Store(path, std::move(text));
}

}  // namespace msgrelay::acctstore
