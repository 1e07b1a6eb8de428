#include "smpp/settings_access.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "acctstore/acctstore.h"

namespace msgrelay::smpp {

namespace {

constexpr unsigned kValueBufferSize = 8192;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// Section and key names are compared without regard to ASCII case. A submission makes dozens
// of look-ups, so names are folded and hashed eight bytes at a time, and a look-up builds no
// string.

uint64_t Load8(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// The last bytes of a name after its whole words: for a name of eight bytes or more the last
// eight (overlapping the word before), for a shorter one its 1..7 bytes in a word. Either way
// the same bytes of two names of one length land in the same places, without a call to memcpy.
uint64_t LoadTail(const char* bytes, size_t size) {
    if (size >= 8) {
        return Load8(bytes + size - 8);
    }
    if (size >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + size - 4, 4);
        return low | (uint64_t{high} << ((size - 4) * 8));
    }
    const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(bytes[i])}; };
    return byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16);
}

// Sets 0x20 in every byte of `word` that is 'A'..'Z'; other bytes (UTF-8 included) stay.
constexpr uint64_t LowerWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    const uint64_t ascii = word & (0x7F * kOnes);
    const uint64_t atLeastA = ascii + (0x80 - 'A') * kOnes;    // high bit: byte >= 'A'
    const uint64_t aboveZ = ascii + (0x80 - 'Z' - 1) * kOnes;  // high bit: byte > 'Z'
    const uint64_t upper = atLeastA & ~aboveZ & ~word & (0x80 * kOnes);
    return word | (upper >> 2);
}
static_assert(LowerWord(0x5A41'7A61'405B'3120ULL) == 0x7A61'7A61'405B'3120ULL);

uint64_t Mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 32);
}

uint64_t HashFolded(std::string_view text, uint64_t hash) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        hash = Mix(hash, LowerWord(Load8(text.data() + i)));
    }
    if (i < text.size()) {
        hash = Mix(hash, LowerWord(LoadTail(text.data(), text.size())));
    }
    return Mix(hash, text.size());
}

// `folded` is already in lower case.
bool EqualsFolded(std::string_view text, std::string_view folded) {
    if (text.size() != folded.size()) {
        return false;
    }
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        if (LowerWord(Load8(text.data() + i)) != Load8(folded.data() + i)) {
            return false;
        }
    }
    return i == text.size() ||
           LowerWord(LoadTail(text.data(), text.size())) == LoadTail(folded.data(), folded.size());
}

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A setting's name as a look-up gives it, with its hash computed once for both caches.
struct KeyView {
    std::string_view section;
    std::string_view key;
    uint64_t hash;

    KeyView(std::string_view s, std::string_view k, uint64_t sectionHash)
        : section(s), key(k), hash(HashFolded(k, sectionHash)) {}
};

// A name as the caches store it: folded, with its hash.
struct StoredKey {
    std::string section;
    std::string key;
    uint64_t hash;

    explicit StoredKey(const KeyView& view)
        : section(Folded(view.section)), key(Folded(view.key)), hash(view.hash) {}
    bool Matches(const KeyView& view) const {
        return hash == view.hash && EqualsFolded(view.key, key) &&
               EqualsFolded(view.section, section);
    }
};

struct KeyHash {
    using is_transparent = void;
    size_t operator()(const StoredKey& stored) const { return stored.hash; }
    size_t operator()(const KeyView& view) const { return view.hash; }
};

struct KeyEqual {
    using is_transparent = void;
    bool operator()(const StoredKey& a, const StoredKey& b) const {
        return a.hash == b.hash && a.section == b.section && a.key == b.key;
    }
    bool operator()(const StoredKey& stored, const KeyView& view) const {
        return stored.Matches(view);
    }
    bool operator()(const KeyView& view, const StoredKey& stored) const {
        return stored.Matches(view);
    }
};

// Values read inside batches, by section and key without regard to case: the value, or nullopt
// for a key that is absent. Emptied whenever SMSGW.INI changes. Shared by every thread.
class SettingsCache {
public:
    // Called at the start of a batch: forgets everything when the file changed. Returns the
    // version the cache now holds.
    unsigned long long Revalidate() {
        const unsigned long long version = SMSIniGetVersion();
        {
            std::shared_lock lock(mutex_);
            if (valid_ && version == version_) {
                return version;
            }
        }
        std::unique_lock lock(mutex_);
        if (!valid_ || version != version_) {
            values_.clear();
            version_ = version;
            valid_ = true;
        }
        return version;
    }

    // Copies the cached value into `value`; false when the key was not read yet.
    bool Find(const KeyView& key, std::optional<std::string>& value) const {
        std::shared_lock lock(mutex_);
        const auto it = values_.find(key);
        if (it == values_.end()) {
            return false;
        }
        value = it->second;
        return true;
    }

    void Put(const KeyView& key, std::optional<std::string> value) {
        std::unique_lock lock(mutex_);
        if (values_.size() < kMaxEntries) {
            values_.emplace(StoredKey(key), std::move(value));
        }
    }

private:
    static constexpr size_t kMaxEntries = 65536;  // bounded however many sections are read

    mutable std::shared_mutex mutex_;
    bool valid_ = false;              // guarded by mutex_
    unsigned long long version_ = 0;  // guarded by mutex_
    std::unordered_map<StoredKey, std::optional<std::string>, KeyHash, KeyEqual>
        values_;  // guarded by mutex_
};

SettingsCache& Cache() {
    static SettingsCache cache;
    return cache;
}

// The calling thread's copy of what it read from the shared cache, consulted first so that a
// batch's reads take no lock: an open-addressed table of the names' hashes. Emptied when a
// batch starts under another version of SMSGW.INI than the entries were read under.
class ThreadCache {
public:
    void Sync(unsigned long long version) {
        if (version != version_) {
            slots_.clear();
            entries_.clear();
            version_ = version;
        }
    }

    // The hash of `section`: the calls of one operation name the same section again and
    // again, so the last one is remembered by its exact bytes.
    uint64_t SectionHash(std::string_view section) {
        if (section != lastSection_) {
            lastSection_.assign(section);
            lastSectionHash_ = HashFolded(section, 0);
        }
        return lastSectionHash_;
    }

    const std::optional<std::string>* Find(const KeyView& key) const {
        if (slots_.empty()) {
            return nullptr;
        }
        const size_t mask = slots_.size() - 1;
        for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == 0) {
                return nullptr;
            }
            const Entry& entry = entries_[slot - 1];
            if (entry.key.Matches(key)) {
                return &entry.value;
            }
        }
    }

    void Put(const KeyView& key, const std::optional<std::string>& value) {
        if (entries_.size() >= kMaxEntries) {
            return;  // the shared cache still answers
        }
        if ((entries_.size() + 1) * 2 > slots_.size()) {
            Grow();
        }
        entries_.push_back(Entry{StoredKey(key), value});
        Place(key.hash, static_cast<uint32_t>(entries_.size()));
    }

private:
    static constexpr size_t kMaxEntries = 4096;

    struct Entry {
        StoredKey key;
        std::optional<std::string> value;
    };

    void Place(uint64_t hash, uint32_t slot) {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i] != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }

    void Grow() {
        slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        for (size_t i = 0; i < entries_.size(); ++i) {
            Place(entries_[i].key.hash, static_cast<uint32_t>(i + 1));
        }
    }

    std::string lastSection_;
    uint64_t lastSectionHash_ = HashFolded("", 0);
    unsigned long long version_ = 0;  // SMSIniGetVersion of the entries
    std::vector<uint32_t> slots_;     // 0: free, else 1 + the index in entries_
    std::vector<Entry> entries_;
};

// What a thread keeps for its reads, in one thread-local object so a read finds it in one step.
struct ThreadSettings {
    int batchDepth = 0;
    ThreadCache cache;
};
thread_local ThreadSettings threadSettings;

// The value of the key as stored, or nullopt when the key is absent (read with a default no
// settings file can hold: a control character, which the writer never stores).
std::optional<std::string> ReadStored(std::string_view section, std::string_view key) {
    static constexpr char kAbsent[] = "\x01";
    std::vector<char> buffer(kValueBufferSize);
    const std::string sectionText(section);
    const std::string keyText(key);
    const unsigned length = SMSIniGetProfileString(sectionText.c_str(), keyText.c_str(), kAbsent,
                                                   buffer.data(), kValueBufferSize);
    std::string value(buffer.data(), length);
    if (value == kAbsent) {
        return std::nullopt;
    }
    return value;
}

bool FlagOf(const std::string& value, bool fallback) {
    return value.empty() ? fallback : IsYesSetting(value);
}

}  // namespace

std::string_view RouteSection(std::string_view section) {
    return section.empty() ? kSmppSection : section;
}

bool IsYesSetting(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    if (value[0] == 'Y' || value[0] == 'y' || value[0] == '1') {
        return true;
    }
    return EqualsNoCase(value, "TRUE") || EqualsNoCase(value, "On");
}

SettingsBatch::SettingsBatch() {
    ThreadSettings& thread = threadSettings;
    if (thread.batchDepth++ == 0) {
        thread.cache.Sync(Cache().Revalidate());
    }
}

SettingsBatch::~SettingsBatch() {
    --threadSettings.batchDepth;
}

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view fallback) {
    ThreadSettings& thread = threadSettings;
    if (thread.batchDepth == 0) {
        std::optional<std::string> stored = ReadStored(section, key);
        return stored ? std::move(*stored) : std::string(fallback);
    }
    ThreadCache& threadCache = thread.cache;
    const KeyView cacheKey(section, key, threadCache.SectionHash(section));
    if (const std::optional<std::string>* cached = threadCache.Find(cacheKey)) {
        return *cached ? **cached : std::string(fallback);
    }
    std::optional<std::string> stored;
    if (!Cache().Find(cacheKey, stored)) {
        stored = ReadStored(section, key);
        Cache().Put(cacheKey, stored);
    }
    threadCache.Put(cacheKey, stored);
    return stored ? std::move(*stored) : std::string(fallback);
}

std::string RouteSetting(std::string_view section, std::string_view key,
                         std::string_view fallback) {
    return ReadSetting(RouteSection(section), key, fallback);
}

std::string RouteThenSmppSetting(std::string_view section, std::string_view key,
                                 std::string_view fallback) {
    std::string value = RouteSetting(section, key);
    if (value.empty()) {
        value = ReadSetting(kSmppSection, key, fallback);
    }
    return value;
}

bool RouteFlag(std::string_view section, std::string_view key, bool fallback) {
    return FlagOf(RouteSetting(section, key), fallback);
}

bool SmppFlag(std::string_view key, bool fallback) {
    return FlagOf(ReadSetting(kSmppSection, key), fallback);
}

bool GatewayFlag(std::string_view key, bool fallback) {
    return FlagOf(ReadSetting(kGatewaySection, key), fallback);
}

std::optional<long> ParseDecimal(std::string_view value) {
    value = SkipBlanks(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) {
        return std::nullopt;
    }
    long result = 0;
    for (const char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        if (result > 100'000'000'000L) {
            break;  // far past any setting; stop before overflow
        }
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

std::optional<uint32_t> ParseHex(std::string_view value) {
    value = SkipBlanks(value);
    if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        value.remove_prefix(2);
    }
    if (value.empty() || !std::isxdigit(static_cast<unsigned char>(value.front()))) {
        return std::nullopt;
    }
    uint32_t result = 0;
    for (size_t i = 0; i < value.size() && i < 8; ++i) {
        const char c = value[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            break;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    return result;
}

}  // namespace msgrelay::smpp
