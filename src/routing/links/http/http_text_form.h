// Binary messages an HTTP SMSC route sends as text: with LongTextAsText, GSM 7-bit data (the
// segments of a long text carry a UDH and so count as binary); with UnicodeAsText, UCS-2 data
// without a UDH (or with one, when LongTextAsText is on too). Pure.
#pragma once

#include <optional>
#include <string>

#include "store/sms_message.h"

namespace msgrelay::routing::http_link {

// The message's text in UTF-8 when the route sends it as text, nullopt when it stays binary
// (also when its data does not decode).
std::optional<std::string> BinaryAsText(const SmsMessage& message, bool longTextAsText,
                                        bool unicodeAsText);

}  // namespace msgrelay::routing::http_link
