// A UCP SMSC on loopback for the UCP route tests: it accepts the gateway's connection, answers
// the login (operation 60), alerts (31) and submissions (51) as a real SMSC does, and records
// every frame. A test can push a notification (53) or a message (52) down the gateway's
// connection, or open a connection of its own to the gateway's receive port. Frames are built
// and cut with the emilink tests' own small framing (tests/emilink/tiny_smsc.h), independent of
// the library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emilink/tiny_smsc.h"

namespace msgrelay::testing {

using emilink::testing::FiveFields;
using emilink::testing::FiveIndex;
using emilink::testing::SmscFrame;
using emilink::testing::TinySmsc;

// Cuts the frames out of `buffer` (STX ... ETX), leaving an incomplete one there.
inline std::vector<SmscFrame> CutFrames(std::string& buffer) {
    std::vector<SmscFrame> frames;
    for (;;) {
        const size_t stx = buffer.find('\x02');
        const size_t etx = stx == std::string::npos ? stx : buffer.find('\x03', stx);
        if (etx == std::string::npos) {
            return frames;
        }
        const std::string body = buffer.substr(stx + 1, etx - stx - 1);
        buffer.erase(0, etx + 1);
        SmscFrame frame;
        size_t at = 0;
        for (size_t slash; (slash = body.find('/', at)) != std::string::npos; at = slash + 1) {
            frame.parts.push_back(body.substr(at, slash - at));
        }
        frame.parts.push_back(body.substr(at));
        frames.push_back(frame);
    }
}

// Hexadecimal of the bytes of `text` (the IRA form of a GSM text made of ASCII characters).
inline std::string HexOf(const std::string& text) {
    std::string hex;
    char two[3];
    for (unsigned char c : text) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

class UcpSmsc {
public:
    UcpSmsc() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~UcpSmsc() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    UcpSmsc(const UcpSmsc&) = delete;
    UcpSmsc& operator=(const UcpSmsc&) = delete;

    unsigned Port() const { return port_; }
    // The EC a login is refused with ("" accepts it), and the EC every submission is refused
    // with ("" accepts it).
    void RefuseLogin(const std::string& ec) {
        std::lock_guard l(m_);
        loginEc_ = ec;
    }
    // Submissions get no answer at all from now on (an SMSC that hangs).
    void IgnoreSubmissions() {
        std::lock_guard l(m_);
        silent_ = true;
    }
    void RefuseSubmissions(const std::string& ec) {
        std::lock_guard l(m_);
        submitEc_ = ec;
    }

    // "address:port" of each connection the gateway made, in order.
    std::vector<std::string> Peers() const {
        std::lock_guard l(m_);
        return peers_;
    }
    // Every operation of kind 'O' the gateway sent with OT `ot`, in arrival order.
    std::vector<SmscFrame> Operations(int ot) const {
        std::lock_guard l(m_);
        std::vector<SmscFrame> found;
        for (const SmscFrame& f : received_) {
            if (f.Kind() == 'O' && f.Ot() == ot) {
                found.push_back(f);
            }
        }
        return found;
    }
    // The SM of the acknowledgement of submission `n` (0-based): "AdC:SCTS".
    static std::string SmscIdOf(size_t n) {
        char scts[16];
        std::snprintf(scts, sizeof scts, "0112261200%02zu", n % 60);
        return "4477:" + std::string(scts);
    }
    // Sends `frame` down the gateway's connection; false when there is none.
    bool Push(const std::string& frame) {
        std::lock_guard l(m_);
        if (client_ < 0) {
            return false;
        }
        return send(client_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    // The results ('R' frames) the gateway sent for operation `ot`.
    std::vector<SmscFrame> Results(int ot) const {
        std::lock_guard l(m_);
        std::vector<SmscFrame> found;
        for (const SmscFrame& f : received_) {
            if (f.Kind() == 'R' && f.Ot() == ot) {
                found.push_back(f);
            }
        }
        return found;
    }

    // The submissions whose positive answer has gone out, in order (kept only while frames
    // are recorded), and how many there were.
    std::vector<SmscFrame> Acknowledged() const {
        std::lock_guard l(m_);
        return acknowledged_;
    }
    uint64_t AcknowledgedCount() const { return acknowledgedCount_; }
    // When the first submission arrived (for a rate over the sending alone).
    std::chrono::steady_clock::time_point FirstSubmission() const {
        std::lock_guard l(m_);
        return firstSubmission_;
    }
    // Whether frames are kept for Operations, Results and Acknowledged (the default); a long
    // run that only counts turns it off.
    void RecordFrames(bool record) {
        std::lock_guard l(m_);
        record_ = record;
    }

private:
    void Run() {
        std::string buffer;
        while (!stop_) {
            int fd;
            {
                std::lock_guard l(m_);
                fd = client_;
            }
            pollfd p{fd >= 0 ? fd : listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            if (fd < 0) {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                const int accepted =
                    accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
                std::lock_guard l(m_);
                client_ = accepted;
                char text[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                peers_.push_back(std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)));
                buffer.clear();
                continue;
            }
            char chunk[8192];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                std::lock_guard l(m_);
                close(client_);
                client_ = -1;
                continue;
            }
            buffer.append(chunk, static_cast<size_t>(n));
            for (const SmscFrame& frame : CutFrames(buffer)) {
                Answer(frame);
            }
        }
        std::lock_guard l(m_);
        if (client_ >= 0) {
            close(client_);
        }
    }
    void Answer(const SmscFrame& frame) {
        std::string reply;
        bool accepted = false;
        {
            std::lock_guard l(m_);
            if (record_) {
                received_.push_back(frame);
            }
            if (frame.Kind() != 'O') {
                return;
            }
            if (frame.Ot() == 51 && submitted_ == 0 && !silent_) {
                firstSubmission_ = std::chrono::steady_clock::now();
            }
            if (frame.Ot() == 60) {
                reply = loginEc_.empty()
                            ? TinySmsc::Frame(frame.Trn(), 'R', 60, {"A", ""})
                            : TinySmsc::Frame(frame.Trn(), 'R', 60, {"N", loginEc_, ""});
            } else if (frame.Ot() == 51 && silent_) {
                return;
            } else if (frame.Ot() == 51) {
                accepted = submitEc_.empty();
                reply = accepted ? TinySmsc::Frame(frame.Trn(), 'R', 51,
                                                   {"A", "", SmscIdOf(submitted_++)})
                                 : TinySmsc::Frame(frame.Trn(), 'R', 51, {"N", submitEc_, ""});
            } else if (frame.Ot() == 31) {
                reply = TinySmsc::Frame(frame.Trn(), 'R', 31, {"A", ""});
            }
        }
        if (Push(reply) && accepted) {
            std::lock_guard l(m_);
            if (record_) {
                acknowledged_.push_back(frame);
            }
            ++acknowledgedCount_;
        }
    }

    int listener_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    int client_ = -1;                      // guarded by m_
    std::vector<SmscFrame> received_;      // guarded by m_
    std::string loginEc_;                  // guarded by m_
    std::string submitEc_;                 // guarded by m_
    size_t submitted_ = 0;                 // guarded by m_
    std::vector<SmscFrame> acknowledged_;  // guarded by m_
    std::atomic<uint64_t> acknowledgedCount_{0};
    std::chrono::steady_clock::time_point firstSubmission_;  // guarded by m_
    bool record_ = true;                                     // guarded by m_
    bool silent_ = false;                                    // guarded by m_
    std::vector<std::string> peers_;                         // guarded by m_
};

}  // namespace msgrelay::testing
