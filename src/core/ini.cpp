#include "core/ini.h"

#include <vector>

#include "acctstore/acctstore.h"

namespace msgrelay {
namespace {

using ProfileRead = unsigned (*)(const char*, const char*, const char*, char*, unsigned);

std::string Read(ProfileRead read, std::string_view section, std::string_view key,
                 std::string_view defaultValue, unsigned size) {
    if (size == 0) {
        return {};
    }
    std::vector<char> buffer(size);
    const std::string sectionText(section);
    const std::string keyText(key);
    const std::string defaultText(defaultValue);
    const unsigned length =
        read(sectionText.c_str(), keyText.c_str(), defaultText.c_str(), buffer.data(), size);
    return std::string(buffer.data(), length < size ? length : size - 1);
}

}  // namespace

std::string SmsIniString(std::string_view section, std::string_view key,
                         std::string_view defaultValue, unsigned size) {
    return Read(SMSIniGetProfileString, section, key, defaultValue, size);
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
