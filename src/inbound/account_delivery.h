// Handing a received message or receipt to a local account: a new "[SMS]" .req file in the
// account's queue (where the SMPP server's delivery loop for the account's receiver
// connections picks it up, and any other reader of the account's queue), then the records of
// the delivery: the account's own log ("SMSReceive"), the outbound activity log
// ("OK -- LocalUser:<account>") and, with AccountingExtended, the "SMSOut" accounting
// notification.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

// Writes `fileText` as a new .req file in the queue of `account`. The path, or nullopt when
// the account has no usable queue directory or the file could not be created (logged under
// "ProcessInboundSMS").
std::optional<std::string> QueueForAccount(std::string_view account, std::string_view fileText);

// The records of a message handed to `account` as the file `path`.
void RecordAccountDelivery(std::string_view account, const SmsMessage& message,
                           const std::string& path);

// The queue file's name without directory and extension: the message id of the gateway's logs.
std::string MessageIdOfPath(std::string_view path);

}  // namespace msgrelay::inbound
