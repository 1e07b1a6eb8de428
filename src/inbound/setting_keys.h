// The settings inbound processing reads. Every read in inbound/ names its key through
// InboundKey (acctstore/setting_key.h).
#pragma once

#include <string_view>

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kInboundSettingKeys[] = {
    {"EnableBulkSmsIn", SettingForm::kYesNo, kInGateway},
    // Where a received message goes.
    {"RouteLocal", SettingForm::kText, kInRoute},
    {"ReRouteReceived", SettingForm::kText, kInRoute},
    {"InRecipPrefixConvert", SettingForm::kText, kInRoute},
    {"InSenderPrefixConvert", SettingForm::kText, kInRoute},
    {"ReceiveMMS", SettingForm::kYesNo, kInRoute | kInGateway},
    {"DuplicateUserMessagesFor2Way", SettingForm::kYesNo, kInGateway},
    {"DuplicateUserReceiptsFor2Way", SettingForm::kYesNo, kInGateway},
    // The inbound threads and two-way commands.
    {"ReceiveSMS", SettingForm::kYesNo, kInGateway},
    {"2WayProxy", SettingForm::kText, kInGateway},
    {"2WayReplySameServer", SettingForm::kYesNo, kInGateway},
    {"2WayReplyCopySMPPOptions", SettingForm::kText, kInGateway},
    {"USASegmentFix", SettingForm::kYesNo, kInGateway},
    {"ReceiveSMSCommand", SettingForm::kText, kInGateway, true},
    {"ReceiveSMSCharset", SettingForm::kText, kInGateway},
    // The e-mail command: the gateway's SMTP server (shared with the e-mail alerts) and the
    // sender address of the mails two-way commands send.
    {"AlertEMailSMTPServer", SettingForm::kText, kInGateway},
    {"AlertEMailSMTPPort", SettingForm::kNumber, kInGateway},
    {"AlertEMailSMTPUseSSL", SettingForm::kYesNo, kInGateway},
    {"AlertEMailSMTPUser", SettingForm::kText, kInGateway},
    {"AlertEMailSMTPPass", SettingForm::kText, kInGateway},
    {"AlertEMailSender", SettingForm::kText, kInGateway},
    {"2WayEMailSender", SettingForm::kText, kInGateway},
};

// [Inbound SMS Routing]: account = recipient patterns.
inline constexpr std::string_view kInboundRoutingSection = "Inbound SMS Routing";
// [ReceiptURL]: account = the URL that receives the receipts of the account's messages.
inline constexpr std::string_view kReceiptUrlSection = "ReceiptURL";

consteval SettingKey InboundKey(std::string_view name) {
    return FindSettingKey(kInboundSettingKeys, name);
}

}  // namespace msgrelay
