// The text of a received message whose payload is carried as hex: what keyword matching and the
// command placeholders of two-way processing read.
//
// Receivers keep every payload that is not plain 8-bit text as hex: GSM 7-bit septets packed
// behind a user data header, and UCS-2 (a handset writing in Cyrillic, Greek, Arabic or Chinese,
// or any text with a character the default alphabet lacks). Both are text to the handset's
// user, so a command keyword written in them must match and a command must get the words, not
// their hex. Only true 8-bit data (ringtones, WAP, vCards) stays binary, and so reaches only
// commands that ask for @@Binary@@.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/sms_message.h"

namespace msgrelay::inbound {

// A binary GSM 7-bit or UCS-2 payload (by its dcs) becomes its UTF-8 text and the message is no
// longer binary; anything else is left as it is.
void DecodeTextPayload(SmsMessage& message);

}  // namespace msgrelay::inbound
