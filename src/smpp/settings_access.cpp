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

// Values read inside batches: "section\nkey" (lower case) -> the value, or nullopt for a key
// that is absent. Emptied whenever SMSGW.INI changes.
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

    std::optional<std::optional<std::string>> Find(const std::string& key) const {
        std::shared_lock lock(mutex_);
        const auto it = values_.find(key);
        if (it == values_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    void Put(std::string key, std::optional<std::string> value) {
        std::unique_lock lock(mutex_);
        if (values_.size() < kMaxEntries) {
            values_.emplace(std::move(key), std::move(value));
        }
    }

private:
    static constexpr size_t kMaxEntries = 65536;  // bounded however many sections are read

    mutable std::shared_mutex mutex_;
    bool valid_ = false;               // guarded by mutex_
    unsigned long long version_ = 0;   // guarded by mutex_
    std::unordered_map<std::string, std::optional<std::string>> values_;  // guarded by mutex_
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

std::string CacheKey(std::string_view section, std::string_view key) {
    std::string text;
    text.reserve(section.size() + key.size() + 1);
    for (const char c : section) {
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    text.push_back('\n');
    for (const char c : key) {
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return text;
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

std::string ReadSetting(std::string_view section, std::string_view key,
                        std::string_view fallback) {
    std::optional<std::string> stored;
    if (batchDepth > 0) {
        std::string cacheKey = CacheKey(section, key);
        if (auto cached = Cache().Find(cacheKey)) {
            stored = std::move(*cached);
        } else {
            stored = ReadStored(section, key);
            Cache().Put(std::move(cacheKey), stored);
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
