// FrameDebugLog: a text SMSC protocol library's own debug log (UCPDEBUG.LOG, CIMDDEBUG.LOG),
// with the frames sent and received.
//
// Nothing is formatted, written or created while the debug flag is off (SetEnabled).
// A line is "HH:MM:SS:mmm " (local time), the source, ":  ", the message and CR LF; the same
// pair is echoed to standard error as "source: message". Lines about a connection use the
// source "(%08X) <peer> --:  <operation>", frames "(%08X) <peer> ->" (sent) or "<-" (received)
// with the frame text as the message. The frames are text, so they are logged as they stand,
// through the protocol's mask (STX and ETX shown as "<STX>" and "<ETX>", every password of a
// login replaced by "****").
// The file lives in the debug-log directory and turns over by day: a file found on opening that
// was not created today, or the open file at the first line of another day, moves to the
// backup name (replacing it in one rename).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace msgrelay::textlink {

enum class FrameDirection { kSent, kReceived };

class FrameDebugLog {
public:
    struct Options {
        std::function<std::string()> directory;  // debug-log directory, ending in "/"
        std::FILE* echo = stderr;                // console echo; nullptr for none
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };

    // The protocol's file names and the mask its frames are written through.
    struct Files {
        std::string_view logName;     // "UCPDEBUG.LOG"
        std::string_view backupName;  // "UCPDEBUG.BAK"
        std::string (*mask)(std::string_view frame);
    };

    FrameDebugLog(Files files, Options options);
    FrameDebugLog(const FrameDebugLog&) = delete;
    FrameDebugLog& operator=(const FrameDebugLog&) = delete;

    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

    void Line(std::string_view source, std::string_view message);

    // A line under "(%08X) <peer> --:  <operation>".
    void ConnectionLine(uint32_t connectionId, std::string_view peer, std::string_view operation,
                        std::string_view message);

    // The bytes of a frame (or of garbage between frames), passwords masked.
    void Frame(uint32_t connectionId, std::string_view peer, FrameDirection direction,
               std::string_view bytes);

    void Close();

private:
    void WriteLocked(const std::tm& local, std::string_view text);
    void OpenLocked(const std::tm& local);

    const Files files_;
    Options options_;
    std::atomic<bool> enabled_{false};
    std::mutex mutex_;
    platform::UniqueFd fd_;  // guarded by mutex_
    int day_ = -1;           // guarded by mutex_: day of the month the open file belongs to
};

// The options of a library's log in the process: in GetDebugLogDirectory(), echoed to standard
// error.
FrameDebugLog::Options ProcessDebugLogOptions();

}  // namespace msgrelay::textlink
