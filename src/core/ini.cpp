/*
 * Reads values from the settings files through acctstore's profile calls and adds a per-thread
 * cache for SMSGW.INI. Read does the buffer handling shared by every file. SmsIniString consults
 * the calling thread's BatchCache only while an SmsIniBatch is alive on that thread. The outermost
 * batch fixes the file version the cache belongs to, and nested batches only add depth. A cache
 * filled in one batch therefore carries into the next as long as the version is unchanged.
 */
#include "core/ini.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "acctstore/acctstore.h"

namespace msgrelay {
namespace {

using ProfileRead = unsigned (*)(const char*, const char*, const char*, char*, unsigned);

std::string Read(ProfileRead read, std::string_view section, std::string_view key,
                 std::string_view defaultValue, unsigned size) {
    // A zero size leaves no room even for the terminator, so nothing is read.
    if (size == 0) {
        return {};
    }
    std::vector<char> buffer(size);
    const std::string sectionText(section);
    const std::string keyText(key);
    const std::string defaultText(defaultValue);
    const unsigned length =
        read(sectionText.c_str(), keyText.c_str(), defaultText.c_str(), buffer.data(), size);
    // The reported length is capped at size - 1, so a call that reports more than fits still
    // yields only what the buffer holds.
    return std::string(buffer.data(), length < size ? length : size - 1);
}

// The values one thread read inside its batches, valid for one version of SMSGW.INI. Keys made
// from message fields (a recipient looked up in a section) could grow it without end, so it
// starts again when it holds too many.
struct BatchCache {
    static constexpr size_t kMaxEntries = 4096;
    unsigned depth = 0;
    bool valid = false;
    unsigned long long version = 0;
    std::unordered_map<std::string, std::string> values;
};

BatchCache& ThreadBatch() {
    thread_local BatchCache cache;
    return cache;
}

std::string BatchKey(std::string_view section, std::string_view key, std::string_view defaultValue,
                     unsigned size) {
    std::string whole;
    whole.reserve(section.size() + key.size() + defaultValue.size() + 16);
    // NUL separators keep "ab"+"c" apart from "a"+"bc". The size is part of the key because the
    // same key read with another size can be cut differently.
    whole.append(section).append(1, '\0').append(key).append(1, '\0').append(defaultValue);
    whole.append(1, '\0').append(std::to_string(size));
    return whole;
}

}  // namespace

SmsIniBatch::SmsIniBatch() {
    // The library's unit makes every version check inside the batch (the SMPP library's own
    // batches, the message-id store) reuse the one made here.
    SMSIniBeginUnit();
    BatchCache& cache = ThreadBatch();
    // Only the outermost batch asks for the version, and an unchanged version keeps the previous
    // batch's values.
    if (cache.depth++ == 0) {
        const unsigned long long version = SMSIniGetVersion();
        if (!cache.valid || version != cache.version) {
            cache.values.clear();
            cache.version = version;
            cache.valid = true;
        }
    }
}

SmsIniBatch::~SmsIniBatch() {
    --ThreadBatch().depth;
    SMSIniEndUnit();
}

std::string SmsIniString(std::string_view section, std::string_view key,
                         std::string_view defaultValue, unsigned size) {
    BatchCache& cache = ThreadBatch();
    if (cache.depth == 0) {
        return Read(SMSIniGetProfileString, section, key, defaultValue, size);
    }
    std::string batchKey = BatchKey(section, key, defaultValue, size);
    const auto found = cache.values.find(batchKey);
    if (found != cache.values.end()) {
        return found->second;
    }
    std::string value = Read(SMSIniGetProfileString, section, key, defaultValue, size);
    // At 4096 entries the whole cache is dropped rather than evicting single entries.
    if (cache.values.size() >= BatchCache::kMaxEntries) {
        cache.values.clear();
    }
    cache.values.emplace(std::move(batchKey), value);
    return value;
}

std::string MmscIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, unsigned size) {
    return Read(MMSCIniGetProfileString, section, key, defaultValue, size);
}

std::string SharedVolumeIniString(std::string_view section, std::string_view key,
                                  std::string_view defaultValue, unsigned size) {
    return Read(SharedVolumeIniGetProfileString, section, key, defaultValue, size);
}

std::vector<std::string> SmsIniSection(std::string_view section, unsigned size) {
    std::vector<char> buffer(size < 2 ? 2 : size);
    const std::string sectionText(section);
    const unsigned length =
        SMSIniGetProfileSection(sectionText.c_str(), buffer.data(), buffer.size());
    std::vector<std::string> entries;
    size_t start = 0;
    // The section arrives as entries separated by NUL bytes. Empty entries, including the trailing
    // terminator, are skipped, and the scan never runs past the buffer even if the reported length
    // does.
    for (size_t i = 0; i < length && i < buffer.size(); ++i) {
        if (buffer[i] == '\0') {
            if (i > start) {
                entries.emplace_back(buffer.data() + start, i - start);
            }
            start = i + 1;
        }
    }
    return entries;
}

}  // namespace msgrelay
