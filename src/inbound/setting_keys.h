// The settings inbound processing reads. Every read in inbound/ names its key through
// InboundKey (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kInboundSettingKeys[] = {
    {"EnableBulkSmsIn", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey InboundKey(std::string_view name) {
    return FindSettingKey(kInboundSettingKeys, name);
}

}  // namespace msgrelay
