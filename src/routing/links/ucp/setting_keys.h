// The keys of a UCP route's section that only the UCP link reads. The keys it shares with the
// other links (UserName, Password, SenderAddress, BindIP, KeepAlive, the prefix conversions, ...)
// are in routing/setting_keys.h.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::routing::ucp_link {

inline constexpr SettingKey kUcpLinkSettingKeys[] = {
    {"Receive", SettingForm::kYesNo, kInRoute},
    {"ReceivePort", SettingForm::kNumber, kInRoute},
    {"LocalPort", SettingForm::kNumber, kInRoute},
    // Addresses besides the SMSC's own host that may connect to the receive port.
    {"ReceiveAllowedIPs", SettingForm::kText, kInRoute},
    {"UCPRejectErrorCodes", SettingForm::kText, kInRoute | kInGateway},
};

consteval SettingKey UcpLinkKey(std::string_view name) {
    return FindSettingKey(kUcpLinkSettingKeys, name);
}

}  // namespace msgrelay::routing::ucp_link
