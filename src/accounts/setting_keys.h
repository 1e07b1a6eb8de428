// The settings the accounts subsystem reads on use: the outbound queue limits. Every read in
// accounts/ names its key through AccountKey (acctstore/setting_key.h). The quota defaults and
// DisableUserQuota are global settings of the core table, read through Settings().
#pragma once

#include <string_view>

#include "acctstore/setting_key.h"

namespace msgrelay::accounts {

inline constexpr SettingKey kAccountSettingKeys[] = {
    {"UserOutboundQueueLimit", SettingForm::kNumber, kInGateway},
    {"UserOutboundQueueLimitInterval", SettingForm::kNumber, kInGateway},
};

// [UserOutboundQueueLimit]: one key per account name, its value the account's own queue limit.
inline constexpr std::string_view kUserOutboundQueueLimitSection = "UserOutboundQueueLimit";

consteval SettingKey AccountKey(std::string_view name) {
    return FindSettingKey(kAccountSettingKeys, name);
}

}  // namespace msgrelay::accounts
