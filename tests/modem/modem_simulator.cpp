// The simulated modem: one thread reads what the gateway writes, cuts it into commands at CR
// (or into message data at Ctrl-Z after the prompt) and answers as a modem does.
#include "modem_simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace msgrelay::modem::testing {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

// Strips leading and trailing whitespace, including the CR that ends each command, so " AT+CSQ\r"
// becomes "AT+CSQ"; an all-blank input gives an empty string.
std::string Trim(const std::string& command) {
    size_t begin = 0;
    while (begin < command.size() && std::isspace(static_cast<unsigned char>(command[begin]))) {
        ++begin;
    }
    size_t end = command.size();
    while (end > begin && std::isspace(static_cast<unsigned char>(command[end - 1]))) {
        --end;
    }
    return command.substr(begin, end - begin);
}

// A prefix longer than the text never matches, because compare then sets the whole text against
// the longer prefix.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Returns nullptr when no pty pair can be opened. The reader thread starts only after every field
// it reads is set, and it holds a raw pointer that stays valid because the destructor joins it.
std::unique_ptr<ModemSimulator> ModemSimulator::OnPty(SimulatorFaults faults) {
    std::unique_ptr<ModemSimulator> sim(new ModemSimulator);
    sim->faults_ = faults;
    sim->cms512Left_ = faults.cms512;
    char name[256] = {};
    if (openpty(&sim->masterFd_, &sim->slaveKeepFd_, name, nullptr, nullptr) != 0) {
        return nullptr;
    }
    sim->slavePath_ = name;
    // A non-blocking master lets Run's read return at once, and lets Send see EAGAIN and poll
    // instead of stalling the thread.
    fcntl(sim->masterFd_, F_SETFL, fcntl(sim->masterFd_, F_GETFL) | O_NONBLOCK);
    sim->thread_ = std::thread([s = sim.get()] { s->Run(); });
    return sim;
}

std::unique_ptr<ModemSimulator> ModemSimulator::OnTcp(IpLogin login, SimulatorFaults faults) {
    std::unique_ptr<ModemSimulator> sim(new ModemSimulator);
    sim->faults_ = faults;
    sim->cms512Left_ = faults.cms512;
    sim->login_ = std::move(login);
    sim->listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname then
    // reads back into Port().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(sim->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(sim->listenFd_, 4) != 0 ||
        getsockname(sim->listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return nullptr;
    }
    sim->port_ = ntohs(address.sin_port);
    sim->thread_ = std::thread([s = sim.get()] { s->Run(); });
    return sim;
}

// stop_ is set and the thread joined before any descriptor is closed, so Run and Send never touch
// a closed fd.
ModemSimulator::~ModemSimulator() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (const int fd : {masterFd_, slaveKeepFd_, listenFd_, clientFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::vector<std::string> ModemSimulator::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> ModemSimulator::Submitted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return submitted_;
}

std::string ModemSimulator::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Indexes count up from 1 and are not reused after AT+CMGD deletes a message.
void ModemSimulator::Store(const std::string& pdu) {
    std::lock_guard<std::mutex> lock(mutex_);
    storage_.push_back({nextIndex_++, pdu, false});
}

std::vector<StoredMessage> ModemSimulator::Storage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return storage_;
}

// Entries are kept in the order given; Handle stops at the first matching one, so an earlier
// prefix wins over a later overlapping one.
void ModemSimulator::Answer(const std::string& prefix, const std::string& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.emplace_back(prefix, answer);
}

// Writes to the pty master, or else to the accepted TCP client. On EAGAIN or EINTR it waits up to
// 10 ms for room and tries again. On any other error, or once stop_ is set, it gives up and the
// rest of the bytes are dropped.
void ModemSimulator::Send(const std::string& bytes) {
    const int fd = masterFd_ >= 0 ? masterFd_ : clientFd_;
    size_t done = 0;
    while (done < bytes.size() && fd >= 0 && !stop_) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

// For example, Push("ERROR\r\n", 5) sends "ERROR", waits 150 ms, then sends "\r\n", so the
// gateway's reads are likely to see the two parts apart. A splitAt of 0, or one at or past the
// end, sends everything at once.
void ModemSimulator::Push(const std::string& bytes, size_t splitAt) {
    if (splitAt == 0 || splitAt >= bytes.size()) {
        Send(bytes);
        return;
    }
    Send(bytes.substr(0, splitAt));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Send(bytes.substr(splitAt));
}

// This is always true on TCP or when no speed is set. Any onlySpeed other than 2400 is treated as
// 9600.
bool ModemSimulator::LineSpeedMatches() const {
    if (faults_.onlySpeed == 0 || masterFd_ < 0) {
        return true;
    }
    termios tio{};
    if (tcgetattr(masterFd_, &tio) != 0) {
        return false;
    }
    const speed_t wanted = faults_.onlySpeed == 2400 ? B2400 : B9600;
    return cfgetospeed(&tio) == wanted;
}

// The login of a terminal server: telnet option noise when asked for, then the user name and
// password prompts. Bytes from the gateway are read raw, telnet commands skipped.
bool ModemSimulator::TcpLogin() {
    // Reads one byte at a time for up to 10 seconds. A byte 255 and the two bytes after it are
    // recorded in received_ but kept out of the line; LF is dropped and CR ends the line. It
    // returns false on timeout, read failure or stop.
    const auto readLine = [this](std::string* line) {
        line->clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{clientFd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            unsigned char c = 0;
            if (read(clientFd_, &c, 1) != 1) {
                return false;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_ += static_cast<char>(c);
            }
            if (c == 255) {
                unsigned char command[2] = {};
                if (read(clientFd_, command, 2) != 2) {
                    return false;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(reinterpret_cast<char*>(command), 2);
                continue;
            }
            if (c == '\r') {
                return true;
            }
            if (c != '\n') {
                *line += static_cast<char>(c);
            }
        }
        return false;
    };
    if (login_->telnetNoise) {
        // DO ECHO, DONT NAWS twice, DO TERMINAL-TYPE twice, WILL ECHO: a peer that answered
        // every DONT or repeated DO would start a loop here.
        Send(std::string("\xFF\xFD\x01\xFF\xFE\x1F\xFF\xFE\x1F\xFF\xFD\x18\xFF\xFD\x18\xFF\xFB\x01",
                         18));
    }
    std::string line;
    // An empty user name or password skips that prompt. A wrong user name ends the login with no
    // message, while a wrong password gets "Login incorrect" first.
    if (!login_->username.empty()) {
        Send("\r\nUser name: ");
        if (!readLine(&line) || line != login_->username) {
            return false;
        }
    }
    if (!login_->password.empty()) {
        Send("\r\nPassword: ");
        if (!readLine(&line) || line != login_->password) {
            Send("\r\nLogin incorrect\r\n");
            return false;
        }
    }
    Send("\r\nWelcome\r\n");
    return true;
}

void ModemSimulator::Run() {
    while (!stop_) {
        // On TCP, while no client is connected, the loop only accepts. The login runs on this
        // thread, and a failed login closes the client so the next connection can be accepted.
        if (listenFd_ >= 0 && clientFd_ < 0) {
            pollfd p{listenFd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            clientFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (clientFd_ >= 0 && !TcpLogin()) {
                close(clientFd_);
                clientFd_ = -1;
            }
            continue;
        }
        // Reading output speed B0 through the master is taken as the gateway hanging up by
        // dropping DTR. Once set, hungUp_ stays true for the simulator's life.
        if (masterFd_ >= 0 && !hungUp_) {
            termios tio{};
            if (tcgetattr(masterFd_, &tio) == 0 && cfgetospeed(&tio) == B0) {
                hungUp_ = true;
            }
        }
        const int fd = masterFd_ >= 0 ? masterFd_ : clientFd_;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // On TCP, a read of 0 means the client closed, so the loop goes back to accepting. Errors
        // on either side, including on the pty, just pause 10 ms and retry.
        if (got <= 0) {
            if (masterFd_ < 0 && got == 0) {
                close(clientFd_);
                clientFd_ = -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::string data;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<size_t>(got));
            pending_.append(buffer, static_cast<size_t>(got));
        }
        // Cuts as many complete pieces from pending_ as it holds, leaving any partial command for
        // the next read. Because Handle sets inSubmit_ for AT+CMGS, bytes already buffered after
        // that CR are taken as message data on the next pass.
        for (;;) {
            std::string piece;
            bool submitData = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (inSubmit_) {
                    // In submit mode the message ends at Ctrl-Z (kept as data) or ESC (cancelled,
                    // piece cleared). A CR-cut piece always keeps its CR, so an empty piece here
                    // can only mean ESC.
                    const size_t end = pending_.find_first_of(std::string{kCtrlZ, kEsc});
                    if (end == std::string::npos) {
                        break;
                    }
                    submitData = pending_[end] == kCtrlZ;
                    piece = pending_.substr(0, end);
                    pending_.erase(0, end + 1);
                    inSubmit_ = false;
                    if (!submitData) {
                        piece.clear();
                    }
                } else {
                    const size_t end = pending_.find('\r');
                    if (end == std::string::npos) {
                        break;
                    }
                    piece = pending_.substr(0, end + 1);
                    pending_.erase(0, end + 1);
                }
            }
            if (submitData) {
                HandleSubmitData(piece);
            } else if (!piece.empty()) {
                Handle(piece);
            } else {
                Send("\r\nOK\r\n");  // ESC ended the message: the modem drops it
            }
        }
    }
}

// Checks in this order: first, the remaining cms512 failures are used up one per submit; then 330
// is returned until AT+CSCA? has been asked; otherwise a reference is given that wraps modulo 256,
// so the 257th success answers 0. The data is recorded in every case.
void ModemSimulator::HandleSubmitData(const std::string& data) {
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        submitted_.push_back(Trim(data));
        if (cms512Left_ > 0) {
            --cms512Left_;
            answer = "\r\n+CMS ERROR: 512\r\n";
        } else if (faults_.cms330UntilSmscSet && !smscAsked_) {
            answer = "\r\n+CMS ERROR: 330\r\n";
        } else {
            answer = "\r\n+CMGS: " + std::to_string(nextReference_++ % 256) + "\r\n\r\nOK\r\n";
        }
    }
    Send(answer);
}

void ModemSimulator::Handle(const std::string& raw) {
    const std::string command = Trim(raw);
    std::string upper = command;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every command is recorded, even blank ones or ones the silence fault leaves unanswered.
        commands_.push_back(raw);
    }
    if (command.empty()) {
        return;
    }
    if (faults_.silentUntilDtrDrop && !hungUp_) {
        return;
    }
    if (!LineSpeedMatches()) {
        Send(std::string("\x80\xF8\x00\xFE", 4));  // what a wrong speed makes of "OK"
        return;
    }
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With echo on, the raw command, CR included, starts the reply, and the answer is appended
        // after it.
        if (echo_) {
            reply = raw;
        }
        bool scripted = false;
        for (const auto& [prefix, answer] : answers_) {
            // Prefixes are matched against the upper-cased command, so only an upper-case prefix
            // can match the letters of a command.
            if (StartsWith(upper, prefix)) {
                reply += answer;
                scripted = true;
                break;
            }
        }
        if (scripted) {
            // the test's own answer
        } else if (upper == "ATE0V1" || upper == "ATE0") {
            // Assigning rather than appending drops any echo, so ATE0 is not echoed even when echo
            // was on.
            echo_ = false;
            reply = "\r\nOK\r\n";
        } else if (upper == "ATE1") {
            echo_ = true;
            reply += "\r\nOK\r\n";
        } else if (StartsWith(upper, "AT+CMGS")) {
            // Set under the lock before the prompt goes out, so the following bytes are cut at
            // Ctrl-Z or ESC rather than at CR.
            inSubmit_ = true;
            if (faults_.cmtDuringPrompt && !promptIndicationSent_) {
                promptIndicationSent_ = true;
                reply += "\r\n+CMTI: \"SM\",1\r\n";
            }
            reply += "\r\n> ";
        } else if (upper == "AT+CMGF=0") {
            reply += faults_.rejectPduMode ? "\r\nERROR\r\n" : "\r\nOK\r\n";
            // A rejected switch to PDU mode leaves textMode_ as it was.
            textMode_ = faults_.rejectPduMode ? textMode_ : false;
        } else if (upper == "AT+CMGF=1") {
            textMode_ = true;
            reply += "\r\nOK\r\n";
        } else if (upper == "AT+CREG?") {
            reply += "\r\n+CREG: 0,1\r\n\r\nOK\r\n";
        } else if (upper == "AT+CPIN?") {
            reply += "\r\n+CPIN: READY\r\n\r\nOK\r\n";
        } else if (upper == "AT+CFUN?") {
            reply += "\r\n+CFUN: 1\r\n\r\nOK\r\n";
        } else if (upper == "AT+CPMS=?") {
            reply += "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n";
        } else if (StartsWith(upper, "AT+CPMS?")) {
            // Reports the stored count in all three memories, each with a capacity of 30.
            const std::string used = std::to_string(storage_.size());
            reply += "\r\n+CPMS: \"SM\"," + used + ",30,\"SM\"," + used + ",30,\"SM\"," + used +
                     ",30\r\n\r\nOK\r\n";
        } else if (upper == "AT+CSCA?") {
            smscAsked_ = true;
            reply += "\r\n+CSCA: \"+447785016005\",145\r\n\r\nOK\r\n";
        } else if (upper == "AT+CNUM") {
            reply += "\r\n+CNUM: ,\"447700900999\",145\r\n\r\nOK\r\n";
        } else if (upper == "AT+CSQ") {
            reply += "\r\n+CSQ: 20,99\r\n\r\nOK\r\n";
        } else if (upper == "AT+COPS?") {
            reply += "\r\n+COPS: 0,0,\"SimNet\"\r\n\r\nOK\r\n";
        } else if (upper == "ATI0") {
            reply += "\r\nSimModem 1.0\r\n\r\nOK\r\n";
        } else if (StartsWith(upper, "AT+CMGL=")) {
            // Status 4 or "ALL" lists everything; 0 or "REC UNREAD" lists unread messages; 1 or
            // "REC READ" lists read ones. Each message listed is then marked read, so a second
            // AT+CMGL=0 lists nothing.
            const std::string which = upper.substr(8);
            reply += "\r\n";
            for (StoredMessage& message : storage_) {
                const bool wanted =
                    which == "4" || which == "\"ALL\"" ||
                    ((which == "0" || which == "\"REC UNREAD\"") && !message.read) ||
                    ((which == "1" || which == "\"REC READ\"") && message.read);
                if (!wanted) {
                    continue;
                }
                // The length is the PDU's octet count less one, less the value of its first octet.
                // For example, 40 hex digits starting "07" give 20 - 1 - 7 = 12.
                const unsigned tpdu =
                    static_cast<unsigned>(message.pdu.size() / 2) - 1 -
                    static_cast<unsigned>(std::stoul(message.pdu.substr(0, 2), nullptr, 16));
                reply += "+CMGL: " + std::to_string(message.index) + "," +
                         (message.read ? "1" : "0") + ",," + std::to_string(tpdu) + "\r\n" +
                         message.pdu + "\r\n";
                message.read = true;
            }
            reply += "\r\nOK\r\n";
        } else if (StartsWith(upper, "AT+CMGD=")) {
            // The delay runs with mutex_ held, so Storage() and the other accessors wait through
            // it too.
            if (faults_.deleteDelayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(faults_.deleteDelayMs));
            }
            const unsigned index = static_cast<unsigned>(std::stoul(upper.substr(8)));
            storage_.erase(std::remove_if(storage_.begin(), storage_.end(),
                                          [&](const StoredMessage& m) { return m.index == index; }),
                           storage_.end());
            reply += "\r\nOK\r\n";
        } else {
            reply += "\r\nOK\r\n";
        }
    }
    Send(reply);
}

}  // namespace msgrelay::modem::testing
