// The settings the alerts read. Every read in alerts/ names its key through AlertKey
// (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay {

inline constexpr SettingKey kAlertSettingKeys[] = {
    // The event log (syslog): whether to write it, and as whom (read at start-up).
    {"DisableEventLog", SettingForm::kYesNo, kInGateway},
    {"SyslogIdent", SettingForm::kText, kInGateway},
    {"SyslogFacility", SettingForm::kText, kInGateway},
    // Alert e-mail: who gets which levels, from whom, and through which SMTP server (none: a
    // mail file per recipient in MMSCOUT for the MMSC to send).
    {"AlertEMailRecip", SettingForm::kText, kInGateway},
    {"AlertEMailSendInfo", SettingForm::kYesNo, kInGateway},
    {"AlertEMailSendError", SettingForm::kYesNo, kInGateway},
    {"AlertEMailSendWarning", SettingForm::kYesNo, kInGateway},
    {"AlertEMailSender", SettingForm::kText, kInGateway},
    {"AlertEMailSMTPServer", SettingForm::kText, kInGateway},
    {"AlertEMailSMTPPort", SettingForm::kNumber, kInGateway},
    {"AlertEMailSMTPUseSSL", SettingForm::kYesNo, kInGateway},
    {"AlertEMailSMTPUser", SettingForm::kText, kInGateway},
    {"AlertEMailSMTPPass", SettingForm::kText, kInGateway},
    // Outbound queue size above which the administrator hears about it (0 or empty: never).
    {"AlertEMailQueueSize", SettingForm::kNumber, kInGateway},
    // Minutes a route may stay down before it is alerted (0 or empty: never); a route's own
    // section may set its own.
    {"AlertRouteDownMinutes", SettingForm::kText, kInGateway | kInRoute},
    // The default sender's domain: [MMSC] of MMSC.INI.
    {"DomainName", SettingForm::kText, kInMmsc},
    {"HostName", SettingForm::kText, kInMmsc},
};

consteval SettingKey AlertKey(std::string_view name) {
    return FindSettingKey(kAlertSettingKeys, name);
}

}  // namespace msgrelay
