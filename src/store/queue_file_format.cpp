/*
 * Turns one SmsMessage into the text of a queue file by feeding keys to a single IniFormWriter in
 * a fixed order under `section`. The two helpers leave out a key whose value is empty or whose
 * condition is false, while keys added straight through the writer appear whatever their value.
 * Retry state, when there is any, goes into a second [ErrorDetail] section that is opened after
 * every message key.
 */
#include "store/queue_file_format.h"

#include "store/ini_form_writer.h"

namespace msgrelay {
namespace {

// Used for keys that only some messages carry; an empty string leaves the key out of the file
// entirely.
void AddWhenSet(IniFormWriter* writer, std::string_view key, std::string_view value) {
    if (!value.empty()) {
        writer->Add(key, value);
    }
}

// Only a true condition writes the key; a false one writes nothing rather than a negative value.
void AddYesWhen(IniFormWriter* writer, std::string_view key, bool condition) {
    if (condition) {
        writer->AddYes(key);
    }
}

}  // namespace

std::string FormatQueueFile(const SmsMessage& message, std::string_view section) {
    IniFormWriter writer;
    writer.Section(section);
    // SubmittedBy, Sender, PhoneNumber and Data go through writer.Add directly, so they are
    // present in every file this function writes.
    writer.Add("SubmittedBy", message.submittedBy);
    AddWhenSet(&writer, "SubmitUser", message.submitUser);
    writer.Add("Sender", message.sender);
    writer.Add("PhoneNumber", message.recipient);
    writer.Add("Data", message.data);
    AddWhenSet(&writer, "UDH", message.udh);
    writer.AddHexByte("pid", message.pid);
    writer.AddHexByte("dcs", message.dcs);
    writer.Add("Binary", message.binary ? "1" : "0");

    const uint32_t flags = message.flags;
    AddYesWhen(&writer, "ReceiptRequested", (flags & kSmsReceiptRequested) != 0);
    AddYesWhen(&writer, "NonDelReceiptRequested", (flags & kSmsNonDelReceiptRequested) != 0);
    AddYesWhen(&writer, "ReplyRequested", (flags & kSmsReplyRequested) != 0);
    // A receipt file names one outcome: in-transit wins over failed, failed over delivered.
    if ((flags & kSmsReceiptIntransit) != 0) {
        writer.AddYes("ReceiptIntransit");
    } else if ((flags & kSmsReceiptFailed) != 0) {
        writer.AddYes("ReceiptFailed");
    } else if ((flags & kSmsReceiptDelivered) != 0) {
        writer.AddYes("ReceiptDelivered");
    }
    // Any one of the four receipt bits makes this a receipt, and a receipt gets ReceiptMessageId
    // even when the id is empty; a non-receipt gets it only when an id is set.
    const bool isReceipt = (flags & (kSmsIsReceipt | kSmsReceiptIntransit | kSmsReceiptFailed |
                                     kSmsReceiptDelivered)) != 0;
    if (isReceipt || !message.receiptMessageId.empty()) {
        writer.Add("ReceiptMessageId", message.receiptMessageId);
    }
    writer.Add("ServiceType", message.serviceType);
    writer.Add("Validity", message.validity);
    writer.Add("SMPPOptions", message.smppOptions);
    writer.Add("SMSCRoute", message.smscRoute);
    writer.Add("RouteToLocalUser", message.localUser);

    AddWhenSet(&writer, "ModemName", message.modemName);
    AddWhenSet(&writer, "ReceivedSMSC", message.receivedSmsc);
    AddWhenSet(&writer, "SCTS", message.scts);
    AddWhenSet(&writer, "BillingInfo", message.billingInfo);
    AddWhenSet(&writer, "AcctInfo", message.acctInfo);
    AddYesWhen(&writer, "RecombineFlag", message.recombine);
    AddYesWhen(&writer, "DuplicateMessageFor2Way", message.duplicateForTwoWay);

    // A message with no retries and neither time set ends after its message keys. With only a time
    // set, RetryCount is still written, as 0.
    if (message.retryCount != 0 || message.lastRetryTime.IsSet() ||
        message.firstAttemptTime.IsSet()) {
        // Opening the section here, after all [SMS] keys, keeps every message key inside the first
        // section.
        writer.Section("ErrorDetail");
        writer.AddNumber("RetryCount", message.retryCount);
        if (message.lastRetryTime.IsSet()) {
            writer.Add("LastRetryTime", FormatCompactTime(message.lastRetryTime));
        }
        if (message.firstAttemptTime.IsSet()) {
            writer.Add("FirstAttemptTime", FormatCompactTime(message.firstAttemptTime));
        }
    }
    return writer.Take();
}

}  // namespace msgrelay
