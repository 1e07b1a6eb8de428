/*
 * Builds the receipts the gateway writes for messages it submitted on an account's behalf, and
 * queues each one as an inbound "REC" file. LocalReceiptFailed and LocalReceiptEnroute both hand
 * off to WriteLocalReceipt. It picks the account that takes the receipt, formats the SMSC-style
 * text through LocalReceiptText, writes an [SMS-IN] record with CreateQueueFile, counts it,
 * records it as received and wakes the receipt threads. The receipt runs backwards: its Sender is
 * the original recipient and its PhoneNumber the original sender.
 */
#include "inbound/local_receipts.h"

#include <cstdio>

#include "core/settings.h"
#include "core/debug_log.h"
#include "inbound/inbound_directory.h"
#include "inbound/local_users.h"
#include "inbound/message_routing.h"
#include "inbound/process_inbound.h"
#include "inbound/received_record.h"
#include "store/ini_form_writer.h"
#include "store/queue_create.h"
#include "store/stat_counters.h"

namespace msgrelay::inbound {
namespace {

// How many characters of the original message are quoted after "text:" in a receipt.
constexpr size_t kQuotedCharacters = 19;

// The first `count` characters of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, size_t count) {
    size_t end = 0;
    // Each round steps over one lead byte and then every continuation byte (10xxxxxx), so a
    // multi-byte character is never cut. Example: "héllo" with count 2 stops at byte 3 and gives
    // "hé".
    for (size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return text.substr(0, end);
}

// The receipt's dates are written in local time, from seconds since the epoch.
std::tm LocalTime(int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

bool WriteLocalReceipt(LocalReceiptKind kind, const SmsMessage& message,
                       std::string_view messageId, int64_t submittedAt, std::string_view route,
                       int64_t errorCode) {
    const char* source = kind == LocalReceiptKind::kFailed ? "LocalReceiptFailed"
                                                           : "LocalReceiptEnroute";
    // The receipt travels back: from the message's recipient to its sender.
    std::string account;
    // The lookup uses the original sender, who is the receipt's recipient, with the submitting
    // user proposed first. The two-way account is cleared, so a receipt is never routed to it.
    if (!ResolveLocalUser(message.sender, message.serviceType, message.submitUser, &account) ||
        account == kTwoWayAccount) {
        account.clear();
    }
    // With no account, a receipt is still written when the submitting user has a receipt URL, and
    // RouteToLocalUser then names that user.
    if (account.empty() && ReceiptUrlOf(message.submitUser).empty()) {
        DebugLogF(source, "No account takes the receipt of %.*s",
                  static_cast<int>(messageId.size()), messageId.data());
        return false;
    }
    // The submit date comes from `submittedAt`, and the done date from the clock at the moment of
    // writing.
    const std::string text =
        LocalReceiptText(kind, messageId, LocalTime(submittedAt), LocalTime(std::time(nullptr)),
                         errorCode, message.data);
    IniFormWriter out;
    out.Section("SMS-IN");
    out.Add("ModemName", route);
    out.Add("RouteToLocalUser", account.empty() ? message.submitUser : account);
    out.Add("Sender", message.recipient);
    if (!message.sender.empty()) {
        out.Add("PhoneNumber", message.sender);
    }
    out.Add("Data", text);
    out.Add("Binary", "0");
    out.AddYes(kind == LocalReceiptKind::kFailed ? "ReceiptFailed" : "ReceiptIntransit");
    out.Add("ReceiptMessageId", messageId);
    // Optional keys are written only when they hold a value, so an empty field leaves its key out
    // of the file.
    const auto addIfSet = [&out](std::string_view key, const std::string& value) {
        if (!value.empty()) {
            out.Add(key, value);
        }
    };
    addIfSet("ServiceType", message.serviceType);
    addIfSet("Validity", message.validity);
    addIfSet("SMPPOptions", message.smppOptions);

    // The "REC" extension is what the receipt threads look for in the inbound directory.
    const std::string directory = InboundDirectoryForNewFile(0, std::time(nullptr));
    std::string path;
    if (!CreateQueueFile(directory, "REC", out.Take(), &path)) {
        DebugLogF(source, "Receipt of %.*s not stored: no file in %s",
                  static_cast<int>(messageId.size()), messageId.data(), directory.c_str());
        return false;
    }
    CountEvent(kSmsInQSizeCounter);
    DebugLogF(source, "Receipt %s for %s", path.c_str(), account.c_str());

    // A second, in-memory copy with the same swapped addresses is recorded as received, alongside
    // the queue file.
    SmsMessage receipt;
    receipt.sender = message.recipient;
    receipt.recipient = message.sender;
    receipt.data = text;
    receipt.receiptMessageId = std::string(messageId);
    receipt.localUser = account.empty() ? message.submitUser : account;
    receipt.serviceType = message.serviceType;
    receipt.smppOptions = message.smppOptions;
    RecordReceived(receipt, route, {});
    // Waking the receipt threads lets them take the file now, instead of after their wait ends.
    WakeInboundThreads(InboundKind::kReceipt);
    return true;
}

}  // namespace

std::string LocalReceiptText(LocalReceiptKind kind, std::string_view messageId,
                             const std::tm& submitted, const std::tm& done, int64_t errorCode,
                             std::string_view text) {
    // The id is capped at 100 characters so the fixed fields fit in 256 bytes. Example: tm_year
    // 124 prints "24", and errorCode 0x1234 masked to 0xFFF prints "234" (-1 prints "FFF"). A
    // failed receipt has dlvrd "000" and stat REJECTD; an en-route one has "001" and ENROUTE.
    char line[256];
    std::snprintf(line, sizeof line,
                  "id:%.*s sub:001 dlvrd:%s submit date:%02d%02d%02d%02d%02d done "
                  "date:%02d%02d%02d%02d%02d stat:%s err:%03X text:",
                  static_cast<int>(std::min<size_t>(messageId.size(), 100)), messageId.data(),
                  kind == LocalReceiptKind::kFailed ? "000" : "001", submitted.tm_year % 100,
                  submitted.tm_mon + 1, submitted.tm_mday, submitted.tm_hour, submitted.tm_min,
                  done.tm_year % 100, done.tm_mon + 1, done.tm_mday, done.tm_hour, done.tm_min,
                  kind == LocalReceiptKind::kFailed ? "REJECTD" : "ENROUTE",
                  static_cast<unsigned>(errorCode & 0xFFF));
    // The quoted text is appended outside the fixed buffer, and is counted in characters, not
    // bytes.
    return std::string(line) + std::string(FirstCharacters(text, kQuotedCharacters));
}

bool LocalReceiptFailed(const SmsMessage& message, std::string_view messageId,
                        int64_t submittedAt, std::string_view route, int64_t errorCode) {
    return WriteLocalReceipt(LocalReceiptKind::kFailed, message, messageId, submittedAt, route,
                             errorCode);
}

bool LocalReceiptEnroute(const SmsMessage& message, std::string_view messageId,
                         int64_t submittedAt, std::string_view route, int64_t errorCode) {
    return WriteLocalReceipt(LocalReceiptKind::kEnroute, message, messageId, submittedAt, route,
                             errorCode);
}

}  // namespace msgrelay::inbound
