// Serial devices through termios, IP modems through a non-blocking TCP socket. Both wait with
// poll, so every wait has a bound and the route thread can notice a stop between waits.
#include "modem/at_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace msgrelay::modem {
namespace {

// A negative time-out becomes 0, a single check that never blocks. An interrupted poll starts
// again with the whole time-out, and a time-out and a poll error both give false.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

// Makes one read of at most 1024 bytes and appends it to `out`. A time-out, EAGAIN and EINTR give
// 0 so the caller keeps waiting; only a real error or end of file gives -1.
ssize_t ReadFd(int fd, std::string* out, int timeoutMs) {
    if (!WaitFor(fd, POLLIN, timeoutMs)) {
        return 0;
    }
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    if (got == 0) {
        return -1;  // the peer closed, or the device went away
    }
    out->append(buffer, static_cast<size_t>(got));
    return got;
}

// `socket`: written with send, so a peer that has gone gives EPIPE rather than SIGPIPE.
ssize_t WriteFd(int fd, const char* data, size_t size, int timeoutMs, bool socket = false) {
    // The write may take fewer bytes than offered, and the caller loops for the rest, as SendAll
    // does. A time-out or EAGAIN gives 0, not an error.
    if (!WaitFor(fd, POLLOUT, timeoutMs)) {
        return 0;
    }
    const ssize_t wrote = socket ? send(fd, data, size, MSG_NOSIGNAL) : write(fd, data, size);
    if (wrote < 0) {
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    return wrote;
}

// Reads and writes pass straight to ReadFd and WriteFd with no filtering.
class SerialPort final : public ModemPort {
public:
    explicit SerialPort(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    bool IsSocket() const override { return false; }
    ssize_t Write(const char* data, size_t size, int timeoutMs) override {
        return WriteFd(fd_.Get(), data, size, timeoutMs);
    }
    ssize_t Read(std::string* out, int timeoutMs) override {
        return ReadFd(fd_.Get(), out, timeoutMs);
    }
    // A rate SpeedConstant does not know fails before the line is touched. The flush throws away
    // bytes garbled at the old speed so they cannot mix into the next answer.
    bool SetSpeed(unsigned baud) override {
        const unsigned speed = SpeedConstant(baud);
        termios tio{};
        if (speed == 0 || tcgetattr(fd_.Get(), &tio) != 0) {
            return false;
        }
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        if (tcsetattr(fd_.Get(), TCSANOW, &tio) != 0) {
            return false;
        }
        tcflush(fd_.Get(), TCIOFLUSH);
        return true;
    }
    // The low period is a plain sleep, so the stop check is not asked during it. The result
    // reports whether DTR was raised again.
    bool DropDtr(int lowMs) override {
        int dtr = TIOCM_DTR;
        if (ioctl(fd_.Get(), TIOCMBIC, &dtr) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lowMs));
            return ioctl(fd_.Get(), TIOCMBIS, &dtr) == 0;
        }
        // Lines without modem-control ioctls: a speed of 0 hangs up (DTR low) as POSIX
        // defines it, and the old speed raises it again.
        termios tio{};
        if (tcgetattr(fd_.Get(), &tio) != 0) {
            return false;
        }
        // A copy is changed so `tio` keeps every setting for the restore.
        termios hangUp = tio;
        cfsetospeed(&hangUp, B0);
        cfsetispeed(&hangUp, B0);
        if (tcsetattr(fd_.Get(), TCSANOW, &hangUp) != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(lowMs));
        return tcsetattr(fd_.Get(), TCSANOW, &tio) == 0;
    }

private:
    platform::UniqueFd fd_;
};

class IpModemPort final : public ModemPort {
public:
    // The filter's log callback holds its own copy of `log`, and an empty one silences telnet
    // lines.
    IpModemPort(platform::UniqueFd fd, const ModemLog& log)
        : fd_(std::move(fd)), telnet_([log](std::string_view line) {
              if (log) {
                  log("ReceiveModemCommandWaitForPrompt", line);
              }
          }) {}
    bool IsSocket() const override { return true; }
    ssize_t Write(const char* data, size_t size, int timeoutMs) override {
        // A 255 byte is doubled on the wire; the caller counts its own bytes.
        const std::string escaped = TelnetFilter::EscapeData(std::string_view(data, size));
        // With no 255 byte, one possibly partial write is enough. Otherwise the whole escaped
        // buffer is sent and the unescaped size is reported: four bytes with one 255 go out as
        // five and return 4.
        if (escaped.size() == size) {
            return WriteFd(fd_.Get(), data, size, timeoutMs, true);
        }
        return SendAll(escaped, timeoutMs) ? static_cast<ssize_t>(size) : -1;
    }
    // Only data bytes are counted, so a read carrying nothing but telnet commands returns 0, like
    // a time-out. Queued replies go out first, and a failed reply makes the read -1 with nothing
    // appended.
    ssize_t Read(std::string* out, int timeoutMs) override {
        std::string raw;
        const ssize_t got = ReadFd(fd_.Get(), &raw, timeoutMs);
        if (got <= 0) {
            return got;
        }
        const std::string data = telnet_.Feed(raw);
        const std::string replies = telnet_.TakeReplies();
        if (!replies.empty() && !SendAll(replies, timeoutMs)) {
            return -1;
        }
        out->append(data);
        return static_cast<ssize_t>(data.size());
    }

private:
    // Each WriteFd gets the full `timeoutMs`, so the total can run longer. A 0 ends the loop as a
    // failure, like -1.
    bool SendAll(const std::string& bytes, int timeoutMs) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote =
                WriteFd(fd_.Get(), bytes.data() + done, bytes.size() - done, timeoutMs, true);
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<size_t>(wrote);
        }
        return true;
    }

    platform::UniqueFd fd_;
    TelnetFilter telnet_;
};

}  // namespace

// Callers treat 0 as a rate the system lacks. 4800, 230400 and 460800 are accepted here though
// NegotiateSpeed never tries them.
unsigned SpeedConstant(unsigned baud) {
    switch (baud) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        default:
            return 0;
    }
}

std::unique_ptr<ModemPort> OpenSerialPort(const std::string& path, std::string* error) {
    char text[512];
    // O_NONBLOCK keeps open from waiting on carrier and leaves all waiting to poll. O_NOCTTY keeps
    // the device from becoming a controlling terminal.
    platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // The lock is taken on the device itself, so any name of it (a by-id link) meets it.
    if (fd && flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        std::snprintf(text, sizeof text,
                      "Unable to open device %s, this device is already open by another "
                      "application",
                      path.c_str());
        *error = text;
        return nullptr;
    }
    // A failed open arrives here through !fd, with errno from open. EBUSY and EACCES read as
    // another user of the device; other codes are written in hex, so errno 19 shows as error 13.
    if (!fd || ioctl(fd.Get(), TIOCEXCL) != 0) {
        const int code = errno;
        if (code == EBUSY || code == EACCES) {
            std::snprintf(text, sizeof text,
                          "Unable to open device %s, this device is already open by another "
                          "application",
                          path.c_str());
        } else {
            std::snprintf(text, sizeof text, "Unable to open device %s, error %X", path.c_str(),
                          static_cast<unsigned>(code));
        }
        *error = text;
        return nullptr;
    }
    termios tio{};
    if (tcgetattr(fd.Get(), &tio) != 0) {
        std::snprintf(text, sizeof text, "Unable to open device %s, error %X", path.c_str(),
                      static_cast<unsigned>(errno));
        *error = text;
        return nullptr;
    }
    // CLOCAL ignores carrier, HUPCL lowers DTR when the last descriptor closes, and VMIN and VTIME
    // of 0 let a read return at once with whatever has arrived. The line starts at 115200, the
    // first rate NegotiateSpeed tries.
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
        std::snprintf(text, sizeof text, "Unable to open device %s, error %X", path.c_str(),
                      static_cast<unsigned>(errno));
        *error = text;
        return nullptr;
    }
    return std::make_unique<SerialPort>(std::move(fd));
}

std::unique_ptr<ModemPort> ConnectIpModem(const std::string& host, uint16_t port,
                                          const ModemLog& log, std::string* error) {
    char text[512];
    // The message is prepared first so every failure path can share it.
    std::snprintf(text, sizeof text, "Cannot connect to IP Modem at %s:%u", host.c_str(),
                  static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // AF_UNSPEC gives IPv4 and IPv6 candidates, which are tried in order until one connects;
    // `error` holds the last candidate's failure.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        *error = text;
        return nullptr;
    }
    // Frees the address list on every return.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // The socket is blocking while it connects, so connect waits as long as the system allows.
        // O_NONBLOCK is set only after success.
        platform::UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            *error = "IP Modem Failure -- General Socket Error";
            continue;
        }
        if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
            *error = text;
            continue;
        }
        const int one = 1;
        // TCP_NODELAY sends small chunks (one byte by default) at once instead of holding them
        // back.
        setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
        return std::make_unique<IpModemPort>(std::move(fd), log);
    }
    return nullptr;
}

}  // namespace msgrelay::modem
