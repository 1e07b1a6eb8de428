// BuildSMSReply: the answer of a two-way command (or the gateway's own answer about it) queued
// as an SMS back to the message's sender.
//
// The reply goes from the message's recipient to its sender, submitted by "Auto-response to
// <sender>" for the account "localsystem-2way", over the receiving route when
// 2WayReplySameServer is on (else by normal route selection), UCS-2 when its text needs it and
// in concatenated segments when it is long. Each file is announced to the accounting service
// ("SMSSend").
#pragma once

#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

inline constexpr std::string_view kReplyAccount = "localsystem-2way";

// The SMPP options of a reply to a message with `messageOptions`: its source_subaddress becomes
// the reply's dest_subaddress and the reverse, and each option `copyList` names (separated by
// "," or ";") is copied as it is. Pure.
std::string ReplySmppOptions(std::string_view messageOptions, std::string_view copyList);

// Queues `text` as the reply to `message`. `route` is the route to send it over ("" for any).
// True when every file was written.
bool BuildSMSReply(const SmsMessage& message, std::string_view route, std::string_view text,
                   std::string_view replyOptions, std::string_view inboundMessageId);

}  // namespace msgrelay::inbound
