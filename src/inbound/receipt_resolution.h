// The receipt threads' work on one ".rct" file: a receipt whose message id is still the SMSC's.
//
// The SMSC's id is looked up in the message-id store under the receiving route. Found: the
// gateway's own id replaces it (also after "id:" in a receipt text), the stored addresses are
// taken with their places traded (the receipt's sender is the handset the message went to, its
// recipient the message's sender), the submitting account is taken, and the receipt is
// recorded (inbound activity log, "SMSIN") and routed like any receipt (message_routing.h).
// Not found: the receipt may have overtaken the recording of its id (the SMSC answered the
// submission on one connection and sent the receipt on another), so it is tried again on the
// "2Way" retry schedule; after the fourth miss it is recorded and routed as it is.
#pragma once

#include <string>
#include <string_view>

#include "acctstore/acctstore.h"
#include "inbound/two_way.h"
#include "store/sms_message.h"

namespace msgrelay::inbound {

// Misses after which a receipt is processed with the SMSC's id.
inline constexpr uint32_t kReceiptLookupRetries = 3;

// `text` with the id after a leading "id:" replaced by `id`; unchanged without one.
std::string ReplaceReceiptTextId(std::string_view text, std::string_view id);

// The message-id store's entry of the SMSC's id `smscId` received on `route`: under the route's
// id, or under its section name (what the SMPP library records it under). False when none.
bool LookUpReceiptRecord(const std::string& route, const std::string& smscId,
                         SmsMessageIdRecord* record);

MessageOutcome ResolveReceipt(SmsMessage& message, const InboundFileRef& file,
                              const TwoWaySettings& settings, TwoWayWorker& worker);

}  // namespace msgrelay::inbound
