// The keys of an HTTP SMSC route's section that only the HTTP link reads. The keys it shares
// with other links (UserName, Password, UseSSL, TLSVerifyPeer, SenderAddress, the prefix
// conversions, ...) are in routing/setting_keys.h.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::routing::http_link {

inline constexpr SettingKey kHttpLinkSettingKeys[] = {
    {"TemplateText", SettingForm::kText, kInRoute},
    {"TemplateBinary", SettingForm::kText, kInRoute},
    {"CDMATemplateWap", SettingForm::kText, kInRoute},
    {"CDMASizeLimit", SettingForm::kNumber, kInRoute},
    {"SendLongMessage", SettingForm::kYesNo, kInRoute},
    {"HTTPProxy", SettingForm::kText, kInRoute},
    {"HTTPUseAuth", SettingForm::kYesNo, kInRoute},
    {"RemovePlus", SettingForm::kYesNo, kInRoute},
    {"UseKeepAlive", SettingForm::kYesNo, kInRoute},
    {"TrackHTTPReceipts", SettingForm::kYesNo, kInRoute},
    {"MessageIDResponsePrefix", SettingForm::kText, kInRoute},
    {"Charset", SettingForm::kText, kInRoute},
    {"LongTextAsText", SettingForm::kYesNo, kInRoute},
    {"UnicodeAsText", SettingForm::kYesNo, kInRoute},
    // ParseFailure, then ParseFailure1 to ParseFailure199; ParseSuccess likewise.
    {"ParseFailure", SettingForm::kText, kInRoute},
    {"ParseFailure", SettingForm::kText, kInRoute, true},
    {"ParseSuccess", SettingForm::kText, kInRoute},
    {"ParseSuccess", SettingForm::kText, kInRoute, true},
    // Written by the submission side (which reads the same key); its names become placeholders.
    {"ExtraHttpArgList", SettingForm::kText, kInGateway},
};

consteval SettingKey HttpLinkKey(std::string_view name) {
    return FindSettingKey(kHttpLinkSettingKeys, name);
}

}  // namespace msgrelay::routing::http_link
