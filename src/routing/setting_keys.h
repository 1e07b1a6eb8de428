// The settings outbound routing reads: the route list (Modem1, Modem2, ...), the keys of a
// route's own section, the route keys that fall back to [SMSGW] when the route has none, and a
// few globals. Every read in routing/ names its key through RoutingKey
// (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

// Each entry gives the key's name, the form its value is read in, and where it may be set:
// kInGateway alone for globals, kInRoute alone for the route's own section, and both for the keys
// that fall back to [SMSGW]. Modem, AllowedUser and Route carry a fourth field set to true, which
// every other entry leaves at its default. SenderPort and ReceiverPort are port pairs, "local" or
// "local:remote", and InboundWriteFailStatus is hexadecimal, matching how the readers in routing/
// parse them.
inline constexpr SettingKey kRoutingSettingKeys[] = {
    {"Modem", SettingForm::kRouteId, kInGateway, true},
    {"AsyncCallbackThreads", SettingForm::kNumber, kInGateway},
    {"SMPPNoDelay", SettingForm::kYesNo, kInGateway},
    {"SDKLinkEnabled", SettingForm::kYesNo, kInGateway},
    {"DisableLongMessageSMSCCheck", SettingForm::kYesNo, kInGateway},
    {"RouteName", SettingForm::kText, kInRoute},
    {"BackupForRoute", SettingForm::kText, kInRoute},
    {"SMSCSendLimit", SettingForm::kText, kInRoute},
    {"BinaryOrTextOnly", SettingForm::kText, kInRoute},
    {"AllowedUserOnly", SettingForm::kYesNo, kInRoute},
    {"AllowedUser", SettingForm::kText, kInRoute, true},
    {"RoutePrefOnly", SettingForm::kYesNo, kInRoute},
    {"Route", SettingForm::kText, kInRoute, true},
    {"PhoneNumber", SettingForm::kText, kInRoute},
    {"TransmitterCount", SettingForm::kNumber, kInRoute | kInGateway},
    {"ReceiverCount", SettingForm::kNumber, kInRoute | kInGateway},
    {"KeepAlive", SettingForm::kNumber, kInRoute | kInGateway},
    {"ThrottleForQFull", SettingForm::kYesNo, kInRoute | kInGateway},
    {"Validity", SettingForm::kText, kInRoute | kInGateway},
    {"DisableDeliveryReceipt", SettingForm::kYesNo, kInRoute | kInGateway},
    {"DeliveryReportEnroute", SettingForm::kYesNo, kInRoute | kInGateway},
    {"OutRecipPrefixConvert", SettingForm::kText, kInRoute | kInGateway},
    {"OutSenderPrefixConvert", SettingForm::kText, kInRoute | kInGateway},
    {"SenderAddressOverride", SettingForm::kText, kInRoute | kInGateway},
    {"SenderAddress", SettingForm::kText, kInRoute | kInGateway},
    {"RestartQAfterThrottleError", SettingForm::kYesNo, kInRoute | kInGateway},
    {"SMPPThrottleErrorDelay", SettingForm::kNumber, kInRoute | kInGateway},
    {"WDPAdaptation", SettingForm::kYesNo, kInRoute | kInGateway},
    {"UseTLV", SettingForm::kYesNo, kInRoute | kInGateway},
    {"SenderPort", SettingForm::kPortPair, kInRoute | kInGateway},
    {"ReceiverPort", SettingForm::kPortPair, kInRoute | kInGateway},
    {"BindIP", SettingForm::kText, kInRoute | kInGateway},
    {"UseSSL", SettingForm::kYesNo, kInRoute | kInGateway},
    {"TLSVerifyPeer", SettingForm::kYesNo, kInRoute | kInGateway},
    {"SMPPVersion", SettingForm::kText, kInRoute | kInGateway},
    {"UserName", SettingForm::kText, kInRoute | kInGateway},
    {"Password", SettingForm::kText, kInRoute | kInGateway},
    {"SystemType", SettingForm::kText, kInRoute | kInGateway},
    {"ReceiveSingleConnection", SettingForm::kYesNo, kInRoute | kInGateway},
    {"WindowSize", SettingForm::kNumber, kInRoute | kInGateway},
    {"InboundWriteFailStatus", SettingForm::kHex, kInRoute | kInGateway},
    {"CommandTimeout", SettingForm::kNumber, kInRoute},
};

// [SDKLink]: recipients served by the SDK link; its keys are phone numbers.
inline constexpr std::string_view kSdkLinkSection = "SDKLink";

// Because RoutingKey is consteval, every call is a compile-time search of this table through
// FindSettingKey. Each call site must therefore pass a constant name, such as
// RoutingKey("UseSSL"), and the lookup costs nothing at run time.
consteval SettingKey RoutingKey(std::string_view name) {
    return FindSettingKey(kRoutingSettingKeys, name);
}

}  // namespace msgrelay
