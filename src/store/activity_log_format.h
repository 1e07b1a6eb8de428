// The exact text of activity log lines, apart from the files they go to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/activity_log.h"
#include "store/store_time.h"

namespace msgrelay {

// Content is cut to this many bytes before it is logged.
inline constexpr size_t kLoggedContentMax = 1023;
// A per-user line, its "\r\n" included, is at most this long.
inline constexpr size_t kUserLogLineMax = 2048;

enum class DcsAlphabet { kGsmDefault, kUcs2, kOther };

// The alphabet a data coding scheme denotes: GSM default below 0x40 with bits 3-2 equal to 00
// or 11, 0xC0 to 0xDF, and 0xF0 to 0xFF with bit 2 clear; UCS-2 below 0x40 with bits 3-2 equal
// to 10, 0xE0 to 0xEF, and 0x48.
DcsAlphabet ClassifyDcs(uint8_t dcs);

// A field with every CR and LF made a blank.
std::string OneLineField(std::string_view field);
// Message text with CR and LF written as backslash-r and backslash-n.
std::string EscapeLineBreaks(std::string_view text);

// The content items of the gateway-wide logs: "Binary=1", "PID=%X", "DCS=%X", "UDH=%s" and
// "Data=%s" or Text="%s", each only when it applies. Binary UCS-2 content is given as text in
// UTF-8. Nothing at all when `excludeDetails` (ExcludeSmsDetailsFromLog) is on.
std::vector<std::string> ContentItems(const LogContent& content, bool excludeDetails);

// Whole lines, "\r\n" included.
std::string FormatOutboundLine(const OutboundLogEntry& entry, const SmsDateTime& when,
                               bool excludeDetails);
std::string FormatInboundLine(const InboundLogEntry& entry, const SmsDateTime& when,
                              bool excludeDetails);
std::string FormatWebLine(const WebLogEntry& entry, const SmsDateTime& when, bool excludeDetails);
// The line that precedes the first line written after `lost` lines could not be written.
std::string FormatLostLinesLine(unsigned long lost, const SmsDateTime& when);
// The per-user line always carries its content; it is cut to kUserLogLineMax, keeping "\r\n".
std::string FormatUserLine(const UserLogEntry& entry, const SmsDateTime& when);

}  // namespace msgrelay
