#include "smpp/settings_access.h"

#include <cctype>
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

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cache key: "section\nkey" in lower case when stored; looked up as the two parts, without
// building a string, since a submission makes dozens of look-ups.
struct KeyView {
    std::string_view section;
    std::string_view key;
};

struct KeyHash {
    using is_transparent = void;

    static size_t Mix(size_t hash, char c) {
        return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }

    size_t operator()(std::string_view stored) const {
        size_t hash = 14695981039346656037ULL;
        for (const char c : stored) {
            hash = Mix(hash, c);
        }
        return hash;
    }
    size_t operator()(const std::string& stored) const { return (*this)(std::string_view(stored)); }
    size_t operator()(const KeyView& view) const {
        size_t hash = 14695981039346656037ULL;
        for (const char c : view.section) {
            hash = Mix(hash, LowerAscii(c));
        }
        hash = Mix(hash, '\n');
        for (const char c : view.key) {
            hash = Mix(hash, LowerAscii(c));
        }
        return hash;
    }
};

struct KeyEqual {
    using is_transparent = void;

    static bool Same(std::string_view stored, const KeyView& view) {
        if (stored.size() != view.section.size() + 1 + view.key.size() ||
            stored[view.section.size()] != '\n') {
            return false;
        }
        for (size_t i = 0; i < view.section.size(); ++i) {
            if (stored[i] != LowerAscii(view.section[i])) {
                return false;
            }
        }
        const std::string_view keyPart = stored.substr(view.section.size() + 1);
        for (size_t i = 0; i < view.key.size(); ++i) {
            if (keyPart[i] != LowerAscii(view.key[i])) {
                return false;
            }
        }
        return true;
    }

    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const std::string& stored, const KeyView& view) const {
        return Same(stored, view);
    }
    bool operator()(const KeyView& view, const std::string& stored) const {
        return Same(stored, view);
    }
};

std::string StoredKey(const KeyView& view) {
    std::string text;
    text.reserve(view.section.size() + view.key.size() + 1);
    for (const char c : view.section) {
        text.push_back(LowerAscii(c));
    }
    text.push_back('\n');
    for (const char c : view.key) {
        text.push_back(LowerAscii(c));
    }
    return text;
}

// Values read inside batches, by section and key without regard to case: the value, or nullopt
// for a key that is absent. Emptied whenever SMSGW.INI changes.
class SettingsCache {
public:
    // Called at the start of a batch: forgets everything when the file changed.
    void Revalidate() {
        const unsigned long long version = SMSIniGetVersion();
        {
            std::shared_lock lock(mutex_);
            if (valid_ && version == version_) {
                return;
            }
        }
        std::unique_lock lock(mutex_);
        if (!valid_ || version != version_) {
            values_.clear();
            version_ = version;
            valid_ = true;
        }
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
    std::unordered_map<std::string, std::optional<std::string>, KeyHash, KeyEqual>
        values_;  // guarded by mutex_
};

SettingsCache& Cache() {
    static SettingsCache cache;
    return cache;
}

thread_local int batchDepth = 0;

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
    if (batchDepth++ == 0) {
        Cache().Revalidate();
    }
}

SettingsBatch::~SettingsBatch() {
    --batchDepth;
}

std::string ReadSetting(std::string_view section, std::string_view key, std::string_view fallback) {
    std::optional<std::string> stored;
    if (batchDepth > 0) {
        const KeyView cacheKey{section, key};
        if (!Cache().Find(cacheKey, stored)) {
            stored = ReadStored(section, key);
            Cache().Put(cacheKey, stored);
        }
    } else {
        stored = ReadStored(section, key);
    }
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
