// The keys of a GSM modem route's section that only the modem link reads, and TestZeroMR.
// PhoneNumber, Validity, UserName, Password, the prefix conversions and the receipt keys are
// shared with the other links (routing/setting_keys.h); the AT engine's [SMSGW] keys
// (ModemMaxBytesPerSend, IPModemMaxBytes, ModemSendDelay, OldModemHandler, ...) are the core's
// (core/setting_keys.h). ReceiveSMS of [SMSGW] is inbound's.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::routing::modem_link {

inline constexpr SettingKey kModemLinkSettingKeys[] = {
    {"PIN", SettingForm::kText, kInRoute},
    {"SMSC", SettingForm::kText, kInRoute},
    {"ExcludeSMSC", SettingForm::kYesNo, kInRoute},
    {"ModemTextMode", SettingForm::kYesNo, kInRoute},
    {"ModemSendResponseSimple", SettingForm::kYesNo, kInRoute},
    {"DelayAfterSend", SettingForm::kNumber, kInRoute},
    {"DelayAfterError", SettingForm::kNumber, kInRoute},
    {"ReceiveSMS", SettingForm::kYesNo, kInRoute},
    {"ReceiveTo", SettingForm::kText, kInRoute},
    {"ReceivePoll", SettingForm::kNumber, kInRoute},
    {"ProcessReadMessages", SettingForm::kYesNo, kInRoute},
    {"AlphaSenderAddressBug", SettingForm::kYesNo, kInRoute},
    {"CommandPreInit", SettingForm::kText, kInRoute, true},
    {"CommandPostInit", SettingForm::kText, kInRoute, true},
    {"CommandPreSend", SettingForm::kText, kInRoute, true},
    {"CommandPostSend", SettingForm::kText, kInRoute, true},
    {"IPModemInitWaitFor", SettingForm::kText, kInRoute, true},
    {"IPModemInitSend", SettingForm::kText, kInRoute, true},
    {"TestZeroMR", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey ModemLinkKey(std::string_view name) {
    return FindSettingKey(kModemLinkSettingKeys, name);
}

}  // namespace msgrelay::routing::modem_link
