// The settings the TLS library reads. Every read in tlsshim/ names its key through TlsKey
// (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kTlsSettingKeys[] = {
    {"TLSCAFile", SettingForm::kText, kInGateway},
    {"TLSVerifyPeer", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey TlsKey(std::string_view name) {
    return FindSettingKey(kTlsSettingKeys, name);
}

}  // namespace msgrelay
