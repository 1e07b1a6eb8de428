// A CIMD2 SMSC on loopback for the CIMD route tests: it accepts the gateway's connection,
// answers the login (operation 01), alive (40) and submissions (03) as a real SMSC does, and
// records every frame. A test can push a status report (23) or a message (20) down the
// gateway's connection, or open a connection of its own to the gateway's receive port. Frames
// are built with the tellink tests' own small framing (tests/tellink/tiny_cimd_smsc.h) and cut
// here, independent of the library.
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
#include <string>
#include <thread>
#include <vector>

#include "tellink/tiny_cimd_smsc.h"

namespace msgrelay::testing {

using tellink::testing::Params;
using tellink::testing::SmscFrame;
using tellink::testing::TinySmsc;

// Cuts the frames out of `buffer` (STX ... ETX), leaving an incomplete one there. The checksum
// is not checked: the library's own tests do that.
inline std::vector<SmscFrame> CutCimdFrames(std::string& buffer) {
    std::vector<SmscFrame> frames;
    for (;;) {
        const size_t stx = buffer.find('\x02');
        const size_t etx = stx == std::string::npos ? stx : buffer.find('\x03', stx);
        if (etx == std::string::npos) {
            return frames;
        }
        const std::string body = buffer.substr(stx + 1, etx - stx - 1);  // "OO:NNN\t...\tCC"
        buffer.erase(0, etx + 1);
        SmscFrame frame;
        if (body.size() < 6) {
            continue;
        }
        frame.op = std::atoi(body.substr(0, 2).c_str());
        frame.packet = std::atoi(body.substr(3, 3).c_str());
        const size_t lastTab = body.rfind('\t');
        for (size_t at = body.find('\t') + 1; lastTab != std::string::npos && at <= lastTab;) {
            const size_t tab = body.find('\t', at);
            const std::string item = body.substr(at, tab - at);
            if (item.size() >= 4) {
                frame.params[std::atoi(item.substr(0, 3).c_str())] = item.substr(4);
            }
            at = tab + 1;
        }
        frames.push_back(frame);
    }
}

class CimdSmsc {
public:
    CimdSmsc() {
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
    ~CimdSmsc() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    CimdSmsc(const CimdSmsc&) = delete;
    CimdSmsc& operator=(const CimdSmsc&) = delete;

    unsigned Port() const { return port_; }
    // The error code (and text) a login is refused with; "" accepts it.
    void RefuseLogin(const std::string& code, const std::string& text) {
        std::lock_guard l(m_);
        loginCode_ = code;
        loginText_ = text;
    }
    // Submissions get no answer at all from now on (an SMSC that hangs).
    void IgnoreSubmissions() {
        std::lock_guard l(m_);
        silent_ = true;
    }
    // The error code every submission is refused with; "" accepts it.
    void RefuseSubmissions(const std::string& code) {
        std::lock_guard l(m_);
        submitCode_ = code;
    }
    // Every operation `op` the gateway sent, in arrival order.
    std::vector<SmscFrame> Operations(int op) const {
        std::lock_guard l(m_);
        std::vector<SmscFrame> found;
        for (const SmscFrame& f : received_) {
            if (f.op == op) {
                found.push_back(f);
            }
        }
        return found;
    }
    // The service centre time stamp of the response to submission `n` (0-based).
    static std::string TimeStampOf(size_t n) {
        char scts[16];
        std::snprintf(scts, sizeof scts, "2612141200%02zu", n % 60);
        return scts;
    }
    // Sends `frame` down the gateway's connection; false when there is none.
    bool Push(const std::string& frame) {
        std::lock_guard l(m_);
        return client_ >= 0 && send(client_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
                                   static_cast<ssize_t>(frame.size());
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
                const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard l(m_);
                client_ = accepted;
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
            for (const SmscFrame& frame : CutCimdFrames(buffer)) {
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
            if (frame.op == 3 && submitted_ == 0 && !silent_) {
                firstSubmission_ = std::chrono::steady_clock::now();
            }
            const int response = frame.op + 50;
            if (frame.op == 1) {
                reply = loginCode_.empty()
                            ? TinySmsc::Frame(response, frame.packet, {})
                            : TinySmsc::Frame(response, frame.packet,
                                              {{900, loginCode_}, {901, loginText_}});
            } else if (frame.op == 3 && silent_) {
                return;
            } else if (frame.op == 3) {
                accepted = submitCode_.empty();
                reply = accepted ? TinySmsc::Frame(
                                       response, frame.packet,
                                       {{21, frame.Param(21)}, {60, TimeStampOf(submitted_++)}})
                                 : TinySmsc::Frame(response, frame.packet, {{900, submitCode_}});
            } else if (frame.op == 40) {
                reply = TinySmsc::Frame(response, frame.packet, {});
            } else {
                return;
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
    std::string loginCode_;                // guarded by m_
    std::string loginText_;                // guarded by m_
    std::string submitCode_;               // guarded by m_
    size_t submitted_ = 0;                 // guarded by m_
    std::vector<SmscFrame> acknowledged_;  // guarded by m_
    std::atomic<uint64_t> acknowledgedCount_{0};
    std::chrono::steady_clock::time_point firstSubmission_;  // guarded by m_
    bool record_ = true;                                     // guarded by m_
    bool silent_ = false;                                    // guarded by m_
};

}  // namespace msgrelay::testing
