// The records of a received message or receipt once it is stored: the line in the inbound
// activity log and, with AccountingExtended, the "SMSIN" accounting notification. Written by the
// receivers for what they stored, and by the receipt threads for a receipt they resolved.
#pragma once

#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

// `message` as received on `route`: its sender, recipient and content; for a receipt its
// receipt id (the gateway's own once resolved) and `smscReceiptId`, the SMSC's id it replaced.
// `message.localUser` is the account it belongs to, when known.
void RecordReceived(const SmsMessage& message, std::string_view route,
                    std::string_view smscReceiptId);

}  // namespace msgrelay::inbound
