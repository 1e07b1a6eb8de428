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

// Pins the values read from SMSGW.INI on the calling thread while it lives. A route thread
// reads a dozen route keys for every message it sends; each read would stat the file and search
// it again. Inside a batch, SmsIniString answers a repeated read from a per-thread cache that is
// kept as long as the file is unchanged (one SMSIniGetVersion stamp per outermost batch) and
// emptied as soon as it changes, so an edit is seen by the next batch, not in the middle of one.
// Nested batches share the outermost one. Outside a batch every read goes to the file.
class SmsIniBatch {
public:
    SmsIniBatch();
    ~SmsIniBatch();
    SmsIniBatch(const SmsIniBatch&) = delete;
    SmsIniBatch& operator=(const SmsIniBatch&) = delete;
};

// A key of [SMSGW].
inline std::string GatewaySetting(std::string_view key, std::string_view defaultValue = {},
                                  unsigned size = kSettingSize) {
    return SmsIniString("SMSGW", key, defaultValue, size);
}

// Every "key=value" entry of a section of SMSGW.INI (at most 16384 bytes, as the gateway reads
// whole sections).
std::vector<std::string> SmsIniSection(std::string_view section, unsigned size = 16384);

}  // namespace msgrelay
