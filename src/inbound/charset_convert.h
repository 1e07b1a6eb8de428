// ReceiveSMSCharset: the character set in which HTTP two-way commands take the message's texts
// and give their answers. Empty or "utf-8" means the gateway's own UTF-8, unconverted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::inbound {

// True when `charset` names something other than UTF-8 (and is not empty).
bool NeedsConversion(std::string_view charset);

// UTF-8 text in `charset`, and text in `charset` as UTF-8 (through iconv; a character the target
// lacks becomes "?"). nullopt when iconv does not know the character set.
std::optional<std::string> FromUtf8(std::string_view utf8, std::string_view charset);
std::optional<std::string> ToUtf8(std::string_view text, std::string_view charset);

}  // namespace msgrelay::inbound
