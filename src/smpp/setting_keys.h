// The settings the SMPP library reads: keys of a route's section (the section a client call
// names), the library's defaults in [SMPP], the sections of the SMPP server's client accounts,
// and a few [SMSGW] globals. Every read in smpp/ names its key through SmppKey
// (acctstore/setting_key.h). The table is data only; msgrelay's settings check includes it
// through pdulink.h.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::smpp {

inline constexpr SettingKey kSmppSettingKeys[] = {
    // In [SMPP]: how long the server side waits for its clients' answers.
    {"CommandTimeout", SettingForm::kNumber, kInRoute | kInSmpp},
    {"AddressRange", SettingForm::kText, kInRoute},
    {"BindTON", SettingForm::kNumber, kInRoute | kInSmpp},
    {"BindNPI", SettingForm::kNumber, kInRoute | kInSmpp},
    {"RemapMessageClassDCS", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"UnicodeDCS", SettingForm::kHex, kInRoute | kInSmpp},
    {"BinaryDCS", SettingForm::kHex, kInRoute | kInSmpp},
    {"TextDCS", SettingForm::kHex, kInRoute | kInSmpp},
    {"DefaultPID", SettingForm::kHex, kInRoute | kInSmpp},
    {"ValidityPeriod", SettingForm::kText, kInRoute | kInSmpp},
    {"TruncateText", SettingForm::kNumber, kInRoute},
    {"SMSCCharset", SettingForm::kText, kInRoute | kInSmpp | kInSmppClient},
    {"SMSCCharsetDefault", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"NullRemap", SettingForm::kHex, kInRoute},
    {"WDPAdaptation", SettingForm::kYesNo, kInRoute},
    {"UseTLV", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"SourceTON", SettingForm::kNumber, kInRoute | kInSmpp},
    {"SourceNPI", SettingForm::kNumber, kInRoute | kInSmpp},
    {"DestTON", SettingForm::kNumber, kInRoute | kInSmpp},
    {"DestNPI", SettingForm::kNumber, kInRoute | kInSmpp},
    {"DisableDeliveryReceipt", SettingForm::kYesNo, kInSmpp},
    {"DeliveryReceiptFlag", SettingForm::kText, kInSmpp},
    {"DefaultDelReceipt", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"DefaultNonDelReceipt", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"IntermediateNotification", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"EMSServiceType", SettingForm::kText, kInRoute},
    {"ServiceType", SettingForm::kText, kInRoute},
    {"PriorityFlag", SettingForm::kNumber, kInRoute},
    {"LongSMSAlt", SettingForm::kYesNo, kInRoute},
    {"GSMPackLongSMSWithMessageClass", SettingForm::kYesNo, kInRoute},
    {"GSMPack", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"IgnoreReceiptTLV", SettingForm::kYesNo, kInRoute},
    {"DefaultSMPPOptions", SettingForm::kText, kInRoute},
    {"GenerateUserMessageReference", SettingForm::kYesNo, kInRoute},
    {"InsertSenderAsCallbackNum", SettingForm::kYesNo, kInRoute},
    {"WindowSize", SettingForm::kNumber, kInRoute},
    {"SMSCCharsetReceiveTextOverride", SettingForm::kYesNo, kInRoute | kInSmppClient},
    {"UnicodeDCSOverride", SettingForm::kHex, kInRoute},
    {"TextDCSOverride", SettingForm::kHex, kInRoute},
    {"BinaryDCSOverride", SettingForm::kHex, kInRoute},
    {"GSMPackReceive", SettingForm::kYesNo, kInRoute | kInSmpp},
    {"LongSMSPacked", SettingForm::kYesNo, kInSmpp},
    {"SMSCRouteTLV", SettingForm::kHex, kInSmpp},
    {"SMPP34Server", SettingForm::kYesNo, kInSmpp},
    {"DefaultDisableReceipt", SettingForm::kYesNo, kInSmpp},
    {"TrackSMPPReceiptsAlways", SettingForm::kYesNo, kInGateway},
    {"TrackSMPPReceipts", SettingForm::kYesNo, kInGateway},
    {"IgnoreReceiptedMessageID", SettingForm::kYesNo, kInGateway},
    {"FixSMPPReceipts", SettingForm::kYesNo, kInGateway},
    {"AsyncReceiveMessages", SettingForm::kYesNo, kInGateway},
    {"MaxSMPPShortCodeLen", SettingForm::kNumber, kInGateway},
    {"SMPPSeqRandom", SettingForm::kYesNo, kInGateway},
};

// [SMPPOptions]: optional parameters by name; its keys are the operator's own names.
inline constexpr std::string_view kSmppOptionsSection = "SMPPOptions";

consteval SettingKey SmppKey(std::string_view name) {
    return FindSettingKey(kSmppSettingKeys, name);
}

}  // namespace msgrelay::smpp
