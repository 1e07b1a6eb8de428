/*
 * Writes the SMPP library's debug log: timestamped lines and hex dumps of PDUs go to a file in the
 * debug log directory and, when an echo stream is set, to that stream as well. Each public write
 * (Line, LineF, ConnectionLine, Dump) returns at once when the log is disabled. Otherwise it
 * formats its text outside the lock, then holds mutex_ while WriteLocked rolls the file over on a
 * new day and OpenLocked opens it, so text from different threads never interleaves. Dumps pass
 * through MaskBindPassword first. ProcessSmppDebugLog gives the single process-wide log, and
 * SetSmppDebugMode switches it on or off.
 */
#include "smpp/smpp_debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <utility>

#include "acctstore/acctstore.h"
#include "platform/files.h"

namespace msgrelay::smpp {

namespace {

// Layout of a dump line: bytes 0..7 take hex columns 0..22, bytes 8..15 start at column 26 and end
// at 48, and the text of byte i sits at column 60+i, so 16 bytes end at column 75, inside the
// 78-character width.
constexpr size_t kDumpLineWidth = 78;
constexpr size_t kSecondHalfColumn = 26;
constexpr size_t kTextColumn = 60;
constexpr size_t kBytesPerDumpLine = 16;
constexpr size_t kHeaderSize = 16;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Loops over partial writes and retries on EINTR. It returns false on an error or a zero-byte
// write, and callers ignore that result.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::tm LocalTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

uint32_t ReadBigEndian32(std::span<const uint8_t> bytes, size_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

}  // namespace

// Produces "HH:MM:SS:mmm source:  message\r\n", for example "09:05:07:042 SMPP:  bound\r\n". The
// extra 5 reserved characters cover ":  " and "\r\n".
std::string FormatSmppLogLine(const std::tm& local, unsigned milliseconds, std::string_view source,
                              std::string_view message) {
    char stamp[32];
    const int length = std::snprintf(
        stamp, sizeof stamp, "%02u:%02u:%02u:%03u ", static_cast<unsigned>(local.tm_hour),
        static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), milliseconds);
    std::string line;
    line.reserve(static_cast<size_t>(length) + source.size() + message.size() + 5);
    line.append(stamp, static_cast<size_t>(length));
    line.append(source).append(":  ").append(message).append("\r\n");
    return line;
}

std::string ConnectionSource(uint32_t connectionId, std::string_view peerIp,
                             std::string_view operation) {
    char id[16];
    std::snprintf(id, sizeof id, "(%08X) ", connectionId);
    std::string source(id);
    source.append(peerIp).append(" --:  ").append(operation);
    return source;
}

std::string PacketDumpSource(uint32_t connectionId, std::string_view peerIp,
                             PacketDirection direction) {
    char id[16];
    std::snprintf(id, sizeof id, "(%08X) ", connectionId);
    std::string source(id);
    source.append(peerIp).append(direction == PacketDirection::kSent ? " ->" : " <-");
    return source;
}

std::vector<std::string> FormatPacketDumpLines(std::span<const uint8_t> bytes) {
    std::vector<std::string> lines;
    lines.reserve((bytes.size() + kBytesPerDumpLine - 1) / kBytesPerDumpLine);
    for (size_t start = 0; start < bytes.size(); start += kBytesPerDumpLine) {
        std::string line(kDumpLineWidth, ' ');
        const size_t count = std::min(kBytesPerDumpLine, bytes.size() - start);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t byte = bytes[start + i];
            // Example: byte 9 goes to column 26 + 1*3 = 29, and its character goes to column 69.
            const size_t hexColumn = i < 8 ? i * 3 : kSecondHalfColumn + (i - 8) * 3;
            line[hexColumn] = kHexDigits[byte >> 4];
            line[hexColumn + 1] = kHexDigits[byte & 0x0F];
            // Control characters and bytes above '~' show as a blank, so the text column stays one
            // character per byte.
            line[kTextColumn + i] = (byte < 0x20 || byte > 0x7E) ? ' ' : static_cast<char>(byte);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool CarriesPassword(uint32_t commandId) {
    return commandId == 0x00000001 || commandId == 0x00000002 || commandId == 0x00000009 ||
           commandId == 0x0000000B;
}

std::vector<uint8_t> MaskBindPassword(std::span<const uint8_t> pdu) {
    std::vector<uint8_t> copy(pdu.begin(), pdu.end());
    // The command id is the big-endian word at offset 4. A PDU shorter than 8 bytes, or one whose
    // id is not among the four that CarriesPassword checks, is returned unchanged.
    if (copy.size() < 8 || !CarriesPassword(ReadBigEndian32(pdu, 4))) {
        return copy;
    }
    // system_id: up to and including its NUL. Without a NUL in the buffer the password has
    // not started yet.
    size_t at = kHeaderSize;
    while (at < copy.size() && copy[at] != 0) {
        ++at;
    }
    if (at >= copy.size()) {
        return copy;
    }
    // The password starts after system_id's NUL. Each byte up to the password's own NUL, or the
    // end of the buffer, becomes '*', so the PDU's length and layout stay the same.
    for (++at; at < copy.size() && copy[at] != 0; ++at) {
        copy[at] = '*';
    }
    return copy;
}

SmppDebugLog::SmppDebugLog(Options options) : options_(std::move(options)) {}

// floor keeps the millisecond part in 0..999 even before the epoch. Example: 1.234 s gives 1
// second and 234 milliseconds.
SmppDebugLog::Stamp SmppDebugLog::Now() const {
    const auto sinceEpoch = options_.now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    return Stamp{LocalTime(static_cast<std::time_t>(seconds.count())),
                 static_cast<unsigned>(milliseconds)};
}

void SmppDebugLog::Line(std::string_view source, std::string_view message) {
    if (!Enabled()) {
        return;
    }
    const Stamp stamp = Now();
    const std::string line = FormatSmppLogLine(stamp.local, stamp.milliseconds, source, message);
    std::string echo;
    echo.reserve(source.size() + message.size() + 3);
    // The echo carries no timestamp, uses a single space after the colon and ends in "\n" rather
    // than "\r\n".
    echo.append(source).append(": ").append(message).append("\n");

    std::lock_guard lock(mutex_);
    WriteLocked(stamp.local, line);
    EchoLocked(echo);
}

void SmppDebugLog::LineF(const char* source, const char* format, ...) {
    if (!Enabled()) {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    // A message longer than 1023 characters is cut off by vsnprintf.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Line(source, message);
}

void SmppDebugLog::ConnectionLine(uint32_t connectionId, std::string_view peerIp,
                                  std::string_view operation, std::string_view message) {
    if (!Enabled()) {
        return;
    }
    Line(ConnectionSource(connectionId, peerIp, operation), message);
}

void SmppDebugLog::Dump(uint32_t connectionId, std::string_view peerIp, PacketDirection direction,
                        std::span<const uint8_t> pdu) {
    if (!Enabled()) {
        return;
    }
    char heading[32];
    std::snprintf(heading, sizeof heading, "%u byte packet", static_cast<unsigned>(pdu.size()));
    const std::string source = PacketDumpSource(connectionId, peerIp, direction);
    const Stamp stamp = Now();
    std::string fileText = FormatSmppLogLine(stamp.local, stamp.milliseconds, source, heading);
    std::string echoText = source + ": " + heading + "\n";
    for (const std::string& line : FormatPacketDumpLines(MaskBindPassword(pdu))) {
        fileText.append(line).append("\r\n");
        echoText.append(line).append("\n");
    }
    // Heading and lines under one hold of the lock, so no other thread's line splits a dump.
    std::lock_guard lock(mutex_);
    WriteLocked(stamp.local, fileText);
    EchoLocked(echoText);
}

void SmppDebugLog::Close() {
    std::lock_guard lock(mutex_);
    fd_.Reset();
    day_ = -1;
}

void SmppDebugLog::WriteLocked(const std::tm& local, std::string_view text) {
    // A day change is noticed only by comparing the day of the month with day_. The old file is
    // renamed to the backup name, or deleted when the rename fails.
    if (fd_.Valid() && local.tm_mday != day_) {
        // A line of a new day: the open file belongs to yesterday (or earlier).
        fd_.Reset();
        const std::string directory = options_.directory();
        const std::string path = directory + std::string(kSmppDebugLogName);
        const std::string backup = directory + std::string(kSmppDebugBackupName);
        if (rename(path.c_str(), backup.c_str()) != 0) {
            unlink(path.c_str());
        }
    }
    if (!fd_.Valid()) {
        OpenLocked(local);
    }
    if (fd_.Valid()) {
        WriteAll(fd_.Get(), text);
    }
}

void SmppDebugLog::OpenLocked(const std::tm& local) {
    const std::string directory = options_.directory();
    // With no directory no file is opened, so a line reaches only the echo stream. OpenLocked runs
    // again on the next write.
    if (directory.empty()) {
        return;
    }
    const std::string path = directory + std::string(kSmppDebugLogName);
    // An existing file created on another day is moved aside before it is opened. This also covers
    // a process that starts again on a later day, when day_ has not been set yet.
    if (const auto created = platform::FileCreationTime(path)) {
        const std::tm createdLocal = LocalTime(static_cast<std::time_t>(*created));
        if (createdLocal.tm_year != local.tm_year || createdLocal.tm_yday != local.tm_yday) {
            const std::string backup = directory + std::string(kSmppDebugBackupName);
            // rename replaces an older backup in one step; a file that cannot be moved is
            // dropped so that the new day starts a new file.
            if (rename(path.c_str(), backup.c_str()) != 0) {
                unlink(path.c_str());
            }
        }
    }
    fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, platform::kFileMode));
    // day_ is -1 after a failed open, just as after Close, so a later write reopens the file
    // without first renaming it.
    day_ = fd_.Valid() ? local.tm_mday : -1;
}

void SmppDebugLog::EchoLocked(std::string_view text) {
    if (options_.echo != nullptr) {
        std::fwrite(text.data(), 1, text.size(), options_.echo);
        std::fflush(options_.echo);
    }
}

SmppDebugLog& ProcessSmppDebugLog() {
    static SmppDebugLog log(SmppDebugLog::Options{
        .directory =
            [] {
                char buffer[4096];
                const unsigned length = GetDebugLogDirectory(buffer, sizeof buffer);
                // A length of 0 gives an empty directory, which disables the file but not the
                // echo.
                return length == 0 ? std::string() : std::string(buffer, length);
            },
    });
    return log;
}

int SetSmppDebugMode(int flag) {
    ProcessSmppDebugLog().SetEnabled(flag != 0);
    // Any nonzero flag enables the log. The flag is returned unchanged.
    return flag;
}

}  // namespace msgrelay::smpp
