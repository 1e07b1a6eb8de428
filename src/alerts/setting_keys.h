// The settings the alerts read. Every read in alerts/ names its key through AlertKey
// (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kAlertSettingKeys[] = {
    {"DisableEventLog", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey AlertKey(std::string_view name) {
    return FindSettingKey(kAlertSettingKeys, name);
}

}  // namespace msgrelay
