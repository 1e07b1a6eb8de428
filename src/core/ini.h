// C++ access to the gateway's settings files through acctstore.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgrelay {

// Default capacity of a value read, as the gateway reads most keys (terminator included).
inline constexpr unsigned kSettingSize = 500;

// A value of SMSGW.INI, MMSC.INI or the shared-volume settings, or `defaultValue` when the key
// is absent, cut to `size` - 1 characters.
std::string SmsIniString(std::string_view section, std::string_view key,
                         std::string_view defaultValue = {}, unsigned size = kSettingSize);
std::string MmscIniString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}, unsigned size = kSettingSize);
std::string SharedVolumeIniString(std::string_view section, std::string_view key,
                                  std::string_view defaultValue = {}, unsigned size = kSettingSize);

// A key of [SMSGW].
inline std::string GatewaySetting(std::string_view key, std::string_view defaultValue = {},
                                  unsigned size = kSettingSize) {
    return SmsIniString("SMSGW", key, defaultValue, size);
}

// Every "key=value" entry of a section of SMSGW.INI (at most 16384 bytes, as the gateway reads
// whole sections).
std::vector<std::string> SmsIniSection(std::string_view section, unsigned size = 16384);

}  // namespace msgrelay
