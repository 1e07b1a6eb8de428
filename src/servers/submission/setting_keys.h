// The settings the message submission reads beyond the global settings record (segment sizes,
// MessageIDPrefix, SeparateUserQueues, AllowAlphaRecip, EnableBulkQ, MaxQDirEntries come from
// core). Every read in servers/submission/ names its key through SubmissionKey
// (acctstore/setting_key.h).
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::submission {

inline constexpr SettingKey kSubmissionSettingKeys[] = {
    // Whether a submission asks for a receipt when it says nothing itself.
    {"ReceiptRequested", SettingForm::kYesNo, kInGateway},
    // Prefix rules "from:to,from:to" for recipients typed directly and for the sender.
    {"GlobalRecipPrefixConvert", SettingForm::kText, kInGateway},
    {"GlobalSenderPrefixConvert", SettingForm::kText, kInGateway},
    // National language shift tables to try for text outside the GSM alphabet: "1,2,3".
    {"ShiftTables", SettingForm::kText, kInGateway},
    // Request parameters copied into every queue file as they are ("a,b;c").
    {"ExtraHttpArgList", SettingForm::kText, kInGateway},
    // Accounts (besides "localsystem" and administrators) that may report receipts and inject
    // simulated inbound messages over the submission interface: "name,name".
    {"InjectAllowedUsers", SettingForm::kText, kInGateway},
    // WAP Push documents: the WBXML version ("1.2"), UTF-8 strings (else ISO-8859-1), repeated
    // strings in the string table, and provisioning tokens of code page 1.
    {"WAPPushWBXMLVersion", SettingForm::kText, kInGateway},
    {"WAPPushUseUTF8", SettingForm::kYesNo, kInGateway},
    {"OTAUseWBXMLStringTable", SettingForm::kYesNo, kInGateway},
    {"DisableOMACodePageSwitch", SettingForm::kYesNo, kInGateway},
};

consteval SettingKey SubmissionKey(std::string_view name) {
    return FindSettingKey(kSubmissionSettingKeys, name);
}

}  // namespace msgrelay::submission
