// Delivery receipts in their text form, the layout SMSCs commonly put in short_message:
//   id:<id> sub:001 dlvrd:001 submit date:YYMMDDhhmm done date:YYMMDDhhmm stat:DELIVRD err:000
// Recognising such a text, reading its id and its outcome, rebuilding it in that layout for a
// receipt that came without one, and putting the gateway's own id into it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "acctstore/acctstore.h"

namespace msgrelay::smpp {

// The text starts with "id:" (any case) and holds "dlvrd:" or "DLVRD:". With `idMustFollow`,
// a letter or digit must come right after "id:" (used for bodies that arrived as 8-bit data).
bool IsReceiptText(std::string_view text, bool idMustFollow = false);

// The text starts with "id:" (any case).
bool HasReceiptIdPrefix(std::string_view text);

// The id after "id:": up to the first character at or below a blank, at most 99 characters.
std::string ReceiptTextId(std::string_view text);

enum class ReceiptOutcome : uint8_t { kUnknown, kDelivered, kEnroute, kFailed };

// The outcome a receipt text states. The "stat:" word decides when it is one of the receipt
// states (DELIVRD and ACCEPTD: delivered; ENROUTE: en route; UNDELIV, EXPIRED, DELETED, REJECTD,
// UNKNOWN: failed); otherwise the digits after "dlvrd:" do (any non-zero: delivered, all zero:
// failed); kUnknown when the text has neither.
ReceiptOutcome ReceiptOutcomeOfText(std::string_view text);

// The receipt text in the standard layout for `id`, submitted at `submitted` and reported at
// `done` (both local time); err is 000 unless the outcome is a failure (999, written "3E7").
std::string BuildReceiptText(std::string_view id, ReceiptOutcome outcome, const SmsTime& submitted,
                             const std::tm& done);

// `text` with the id after its leading "id:" replaced by `id`.
std::string ReplaceReceiptTextId(std::string_view text, std::string_view id);

}  // namespace msgrelay::smpp
