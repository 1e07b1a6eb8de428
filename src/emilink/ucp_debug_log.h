// UCPDEBUG.LOG: the UCP library's own debug log, with the frames sent and received.
//
// Nothing is formatted, written or created while the debug flag is off (SetUcpDebugMode).
// A line is "HH:MM:SS:mmm " (local time), the source, ":  ", the message and CR LF; the same
// pair is echoed to standard error as "source: message". Lines about a connection use the
// source "(%08X) <peer> --:  <operation>", frames "(%08X) <peer> ->" (sent) or "<-" (received)
// with the frame text as the message. UCP frames are text, so they are logged as they stand,
// STX and ETX shown as "<STX>" and "<ETX>" and every password of a login replaced by "****".
// The file lives in the debug-log directory and turns over by day: a file found on opening that
// was not created today, or the open file at the first line of another day, moves to
// UCPDEBUG.BAK (replacing it in one rename).
//
// The log itself is the protocol libraries' shared one (textlink/frame_debug_log.h).
#pragma once

#include <string_view>

#include "textlink/frame_debug_log.h"

namespace msgrelay::emilink {

inline constexpr std::string_view kUcpDebugLogName = "UCPDEBUG.LOG";
inline constexpr std::string_view kUcpDebugBackupName = "UCPDEBUG.BAK";

using textlink::FrameDirection;
using UcpDebugLog = textlink::FrameDebugLog;

// The library's log, in GetDebugLogDirectory(), echoed to standard error.
UcpDebugLog& ProcessUcpDebugLog();

// Switches the library's log on (non-zero) or off and returns `flag`.
int SetUcpDebugMode(int flag);

}  // namespace msgrelay::emilink
