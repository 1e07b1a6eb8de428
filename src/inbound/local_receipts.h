// The receipts the gateway writes itself, for a message an account submitted: a failure
// receipt when the message is given up (LocalReceiptFailed), and an in-transit receipt when an
// SMSC accepted it and the route reports that (LocalReceiptEnroute, DeliveryReportEnroute).
//
// The receipt goes to the submitting account when it receives messages (or, by the
// [Inbound SMS Routing] table, to the account the message's sender belongs to), or to the
// submitting account's receipt URL: a "REC" file in the inbound directory for the receipt
// threads, in the receipt text form SMSCs use, with the gateway's own message id:
//   id:<id> sub:001 dlvrd:000 submit date:YYMMDDhhmm done date:YYMMDDhhmm stat:REJECTD err:XXX text:...
// A message whose account takes no receipts gets none.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

enum class LocalReceiptKind { kFailed, kEnroute };

// The receipt text: `messageId` the gateway's id, `submitted` and `done` local times, the
// error's low 12 bits as three hex digits, then the first 19 characters of `text`.
std::string LocalReceiptText(LocalReceiptKind kind, std::string_view messageId,
                             const std::tm& submitted, const std::tm& done, int64_t errorCode,
                             std::string_view text);

// Writes the receipt for `message` (its queue file's id `messageId`, created at `submittedAt`,
// seconds since the epoch) sent over `route` ("SYSTEM" when no route took it). True when a
// receipt was written; false when the account takes none or the file could not be created.
bool LocalReceiptFailed(const SmsMessage& message, std::string_view messageId,
                        int64_t submittedAt, std::string_view route, int64_t errorCode);
bool LocalReceiptEnroute(const SmsMessage& message, std::string_view messageId,
                         int64_t submittedAt, std::string_view route, int64_t errorCode);

}  // namespace msgrelay::inbound
