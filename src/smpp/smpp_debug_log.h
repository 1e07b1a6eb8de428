// SMPPDEBUG.LOG: the SMPP library's own debug log, with packet dumps.
//
// Nothing is formatted, written or created while the debug flag is off (SetSmppDebugMode).
// A line is "HH:MM:SS:mmm " (local time), the source, ":  ", the message and CR LF; the same
// pair is echoed to standard error as "source: message". Lines about a connection use the
// source "(%08X) <peer IP> --:  <operation>". The file lives in the debug-log directory and
// turns over by day: a file found on opening that was not created today, or the open file at
// the first line of another day, moves to SMPPDEBUG.BAK (replacing it in one rename).
//
// A packet dump is a heading line with the source "(%08X) <peer IP> ->" (sent) or "<-"
// (received) and the message "<n> byte packet", followed by the dump lines of
// FormatPacketDumpLines written as they stand. Dumps of bind requests go through
// MaskBindPassword first, so a password never reaches the file or the console.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace msgrelay::smpp {

inline constexpr std::string_view kSmppDebugLogName = "SMPPDEBUG.LOG";
inline constexpr std::string_view kSmppDebugBackupName = "SMPPDEBUG.BAK";

enum class PacketDirection { kSent, kReceived };

// One log line: "%02u:%02u:%02u:%03u " from `local` and `milliseconds`, source, ":  ",
// message, "\r\n".
std::string FormatSmppLogLine(const std::tm& local, unsigned milliseconds, std::string_view source,
                              std::string_view message);

// "(%08X) %s --:  %s": connection id in hex, peer IP address, operation name.
std::string ConnectionSource(uint32_t connectionId, std::string_view peerIp,
                             std::string_view operation);

// "(%08X) %s ->" for a sent PDU, "(%08X) %s <-" for a received one.
std::string PacketDumpSource(uint32_t connectionId, std::string_view peerIp,
                             PacketDirection direction);

// The dump lines of `bytes`, one per 16 bytes, each 78 characters wide (no line end): bytes
// 0-7 as "%02X " from column 0, bytes 8-15 as "%02X " from column 26, and from column 60 the
// bytes as characters, those below 0x20 or above 0x7E shown as a space. The rest is spaces.
// An empty input gives no lines.
std::vector<std::string> FormatPacketDumpLines(std::span<const uint8_t> bytes);

// True for the command ids whose body starts with system_id and password C-strings: the three
// bind requests (0x01, 0x02, 0x09) and outbind (0x0B).
bool CarriesPassword(uint32_t commandId);

// A copy of `pdu` in which, when its command id (bytes 4-7, big-endian) CarriesPassword, the
// password (the second C-string of the body at byte 16) is overwritten with '*', one per byte.
// Both strings are walked within the buffer only: a password cut off by the end of the buffer
// is masked up to that end. Anything else, a buffer shorter than 8 bytes included, is copied
// unchanged.
std::vector<uint8_t> MaskBindPassword(std::span<const uint8_t> pdu);

// The log file and its switch. One lock guards the file, its day and the rotation; the switch
// is an atomic read before any formatting.
class SmppDebugLog {
public:
    struct Options {
        std::function<std::string()> directory;  // debug-log directory, ending in "/"
        std::FILE* echo = stderr;                // console echo; nullptr for none
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };

    explicit SmppDebugLog(Options options);
    SmppDebugLog(const SmppDebugLog&) = delete;
    SmppDebugLog& operator=(const SmppDebugLog&) = delete;

    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

    // One line; ignored while disabled.
    void Line(std::string_view source, std::string_view message);
    void LineF(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // A line under ConnectionSource(connectionId, peerIp, operation).
    void ConnectionLine(uint32_t connectionId, std::string_view peerIp, std::string_view operation,
                        std::string_view message);

    // The heading and dump lines of `pdu`, its password masked; ignored while disabled.
    void Dump(uint32_t connectionId, std::string_view peerIp, PacketDirection direction,
              std::span<const uint8_t> pdu);

    // Closes the file; the next line opens it again (with the check of its creation day).
    void Close();

private:
    struct Stamp {
        std::tm local;
        unsigned milliseconds;
    };
    Stamp Now() const;

    // Appends `text` to the file for the day of `local`, turning it over first when needed.
    // Called with mutex_ held.
    void WriteLocked(const std::tm& local, std::string_view text);
    void OpenLocked(const std::tm& local);
    void EchoLocked(std::string_view text);

    Options options_;
    std::atomic<bool> enabled_{false};
    std::mutex mutex_;
    platform::UniqueFd fd_;  // guarded by mutex_
    int day_ = -1;           // guarded by mutex_: day of the month the open file belongs to
};

// The library's log, in GetDebugLogDirectory(), echoed to standard error.
SmppDebugLog& ProcessSmppDebugLog();

// Switches the library's log on (non-zero) or off and returns `flag`.
int SetSmppDebugMode(int flag);

}  // namespace msgrelay::smpp
