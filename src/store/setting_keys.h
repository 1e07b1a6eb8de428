// The settings the message store reads: retry scheduling and give-up (a route's section, then
// [SMSGW]), retention, and the display name of a message's route. Every read in store/ names
// its key through StoreKey (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kStoreSettingKeys[] = {
    {"RetryDelay", SettingForm::kNumber, kInRoute | kInGateway},
    {"RetryDelayMultiplier", SettingForm::kNumber, kInRoute | kInGateway},
    {"RetryDelayAfterAttempts", SettingForm::kNumber, kInRoute | kInGateway},
    {"RetryDelayMax", SettingForm::kNumber, kInRoute | kInGateway},
    {"RetryMaxAttempts", SettingForm::kNumber, kInRoute | kInGateway},
    {"RetryMaxAge", SettingForm::kNumber, kInRoute | kInGateway},
    {"InitRetryDelay", SettingForm::kNumber, kInRoute | kInGateway},
    {"InitRetryDelayMultiplier", SettingForm::kNumber, kInRoute | kInGateway},
    {"InitRetryDelayAfterAttempts", SettingForm::kNumber, kInRoute | kInGateway},
    {"InitRetryDelayMax", SettingForm::kNumber, kInRoute | kInGateway},
    {"SMPPRejectErrorCodes", SettingForm::kText, kInRoute | kInGateway},
    {"ErrorQRetainDays", SettingForm::kNumber, kInGateway},
    {"LogRetainDays", SettingForm::kNumber, kInGateway},
    {"SMPPDataRetainDays", SettingForm::kNumber, kInGateway},
    {"RouteName", SettingForm::kText, kInRoute},
};

consteval SettingKey StoreKey(std::string_view name) {
    return FindSettingKey(kStoreSettingKeys, name);
}

}  // namespace msgrelay
