// The settings the push proxy gateway reads beyond those of the message submission. Every read
// in servers/pap/ names its key through PapKey (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::pap {

inline constexpr SettingKey kPapSettingKeys[] = {
    // Pushes to a recipient given as an IPv4 address go out as one UDP datagram; off, such a
    // recipient is dropped (a push initiator must not make the gateway send datagrams anywhere
    // unless its operator said so).
    {"PAPAllowUDPPush", SettingForm::kYesNo, kInGateway},
    // The port those datagrams go to (the connectionless WSP port, 2948, when unset).
    {"PAPUDPPushPort", SettingForm::kNumber, kInGateway},
};

consteval SettingKey PapKey(std::string_view name) {
    return FindSettingKey(kPapSettingKeys, name);
}

}  // namespace msgrelay::pap
