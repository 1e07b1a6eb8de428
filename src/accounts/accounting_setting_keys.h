// The settings the accounting callbacks read on every call. SMSAccountingURL,
// AccountingKeepAlive and AccountingExtended are read at start-up into the global settings
// record (core/setting_keys.h); UseRouteQueues likewise. Every read in the accounting files
// names its key through AccountingKey (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::accounts {

inline constexpr SettingKey kAccountingSettingKeys[] = {
    {"SMSAccountingPreAuthPerRecip", SettingForm::kYesNo, kInGateway},
    {"SMSAccountingMustSetRoute", SettingForm::kYesNo, kInGateway},
    {"SMSAccountingMustSetRoutePreAuth", SettingForm::kYesNo, kInGateway},
    {"SMSAccountingAllowChanges", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey AccountingKey(std::string_view name) {
    return FindSettingKey(kAccountingSettingKeys, name);
}

}  // namespace msgrelay::accounts
