// The text of a queue file, as the submission paths write it.
#pragma once

#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay {

// "[SMS]" (or `section`) and the message's keys, every value escaped by IniFormWriter, in the
// order the gateway has always written them: SubmittedBy, SubmitUser (when set), Sender,
// PhoneNumber, Data, UDH (when set), pid, dcs, Binary, then ReceiptRequested,
// NonDelReceiptRequested and ReplyRequested when requested, one receipt outcome (Intransit over
// Failed over Delivered) and ReceiptMessageId for a receipt, ServiceType, Validity,
// SMPPOptions, SMSCRoute, RouteToLocalUser. The keys an outbound submission never carries
// (ModemName, ReceivedSMSC, SCTS, BillingInfo, AcctInfo, RecombineFlag, DuplicateMessageFor2Way)
// follow only when set. An [ErrorDetail] section closes the file when the record carries a
// retry count or retry times.
std::string FormatQueueFile(const SmsMessage& message, std::string_view section = "SMS");

}  // namespace msgrelay
