// What an inbound thread does with one loaded inbound message or receipt: hand it to the local
// account it belongs to, or to two-way processing.
//
// A message goes to two-way processing when it is an MMS notification (port 2948 with
// ReceiveMMS), has neither a recipient nor a proposed account, is itself the two-way copy of an
// account's message, or no account takes it (ResolveLocalUser). Otherwise it is written into
// the account's queue, and with DuplicateUserMessagesFor2Way a two-way copy follows.
//
// A receipt that no receiving account takes, for a message of an account that has a receipt
// URL ([ReceiptURL] account=URL), is requested at that URL, its placeholders filled as for a
// two-way URL command (percent-encoded); only without one is it processed as a two-way message.
#pragma once

#include <string>
#include <string_view>

#include "inbound/two_way.h"
#include "store/sms_message.h"

namespace msgrelay::inbound {

MessageOutcome RouteInboundMessage(SmsMessage& message, const InboundFileRef& file,
                                   const TwoWaySettings& settings, TwoWayWorker& worker);

// The receipt URL of `account` ("" when it has none).
std::string ReceiptUrlOf(std::string_view account);

}  // namespace msgrelay::inbound
