// The settings start-up and supervision read: the thread plan's switches, the restart trigger,
// and the route list with each route's thread counts. Every read in app/ names its key through
// AppKey (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::app {

inline constexpr SettingKey kAppSettingKeys[] = {
    {"ConfigurationUpdateTriggerRestart", SettingForm::kText, kInGateway},
    {"2WaySMSThreadCount", SettingForm::kNumber, kInGateway},
    {"ReceiveSMSCommand", SettingForm::kText, kInGateway, true},
    {"EnableLocalRoutingThread", SettingForm::kYesNo, kInGateway},
    {"SDKLinkEnabled", SettingForm::kYesNo, kInGateway},
    {"ListenMMSNotificationIP", SettingForm::kYesNo, kInGateway},
    {"EnableReceiptProcessing", SettingForm::kYesNo, kInGateway},
    {"Modem", SettingForm::kRouteId, kInGateway, true},
    {"TransmitterCount", SettingForm::kNumber, kInRoute},
    {"ReceiverCount", SettingForm::kNumber, kInRoute},
    {"ShutdownTimeout", SettingForm::kNumber, kInGateway},
};

consteval SettingKey AppKey(std::string_view name) {
    return FindSettingKey(kAppSettingKeys, name);
}

}  // namespace msgrelay::app
