// The byte pipes a modem is reached through: a serial device (USB stick, serial line) opened
// raw and exclusively, or a TCP connection to an IP modem with its telnet dialogue filtered out.
// Reads and writes wait at most the time given; nothing here interprets AT answers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "modem/at_telnet.h"
#include "platform/unique_fd.h"

namespace msgrelay::modem {

using ModemLog = std::function<void(std::string_view source, std::string_view text)>;

class ModemPort {
public:
    virtual ~ModemPort() = default;
    virtual bool IsSocket() const = 0;
    // Writes up to `size` bytes, waiting at most `timeoutMs` for the device to take them:
    // the count written (0 when nothing could be), -1 on an error.
    virtual ssize_t Write(const char* data, size_t size, int timeoutMs) = 0;
    // Appends what arrives within `timeoutMs`: the count appended (0 on time-out), -1 when the
    // device failed or the peer closed.
    virtual ssize_t Read(std::string* out, int timeoutMs) = 0;
    // Serial lines only: the speed in bits per second; false for a speed the system lacks.
    virtual bool SetSpeed(unsigned baud) { return baud == 0; }
    // Serial lines only: DTR low for `lowMs`, then high again.
    virtual bool DropDtr(int lowMs) { return lowMs < 0; }
};

// Opens a serial device raw (8 data bits, no parity, one stop bit, no flow control), with
// TIOCEXCL and an exclusive lock on the device, so a second route naming the same device (or
// another name of it, such as a /dev/serial/by-id link) is refused. nullptr on failure, with
// the reason in `error` ("Unable to open device %s, this device is already open by another
// application" or "Unable to open device %s, error %X").
std::unique_ptr<ModemPort> OpenSerialPort(const std::string& path, std::string* error);

// Connects to an IP modem at host:port (loopback or any address the route names).
// nullptr on failure with "Cannot connect to IP Modem at %s:%u" in `error`. Telnet commands in
// the stream are answered and logged through `log`.
std::unique_ptr<ModemPort> ConnectIpModem(const std::string& host, uint16_t port,
                                          const ModemLog& log, std::string* error);

// The termios speed constant of a rate, or 0 when the system has none.
unsigned SpeedConstant(unsigned baud);

}  // namespace msgrelay::modem
