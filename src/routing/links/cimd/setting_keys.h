// The keys of a CIMD route's section that only the CIMD link reads. Receive, ReceivePort,
// LocalPort and ReceiveAllowedIPs mean on a CIMD route what they mean on a UCP one and are read
// through routing/links/ucp/setting_keys.h; the keys every link shares are in
// routing/setting_keys.h.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::routing::cimd_link {

inline constexpr SettingKey kCimdLinkSettingKeys[] = {
    {"CIMDRejectErrorCodes", SettingForm::kText, kInRoute | kInGateway},
};

consteval SettingKey CimdLinkKey(std::string_view name) {
    return FindSettingKey(kCimdLinkSettingKeys, name);
}

}  // namespace msgrelay::routing::cimd_link
