// A loopback SMSC for the benchmarks: it listens on 127.0.0.1, serves every connection on a
// thread of its own, cuts the stream with the library's framer and answers binds, submissions,
// enquire_links and unbinds at once (all answers to one read in one send), so it is not what
// limits a figure. It counts the submissions it accepted.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_framer.h"

namespace msgrelay::bench {

using Clock = std::chrono::steady_clock;

class LoopbackSmsc {
public:
    LoopbackSmsc() = default;
    uint16_t Port() const { return listener_.Port(); }
    uint64_t Submits() const { return submits_.load(); }
    Clock::time_point FirstSubmit() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstSubmit_;
    }

private:
    void Serve(int fd) {
        using namespace smpp;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        PduFramer framer;
        std::vector<uint8_t> in(64 * 1024);
        std::vector<uint8_t> out;
        bool open = true;
        while (open) {
            const ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0) {
                break;
            }
            framer.Feed(std::span<const uint8_t>(in.data(), static_cast<size_t>(n)));
            out.clear();
            for (;;) {
                PduFramer::Frame frame = framer.Next();
                if (frame.outcome != PduFramer::Outcome::kPdu) {
                    open = frame.outcome == PduFramer::Outcome::kNeedMore;
                    break;
                }
                const auto header = DecodeHeader(frame.pdu);
                if (!header || (header->command_id & 0x80000000u) != 0) {
                    continue;  // a response (to nothing we sent) or an unreadable header
                }
                Pdu answer;
                answer.header.command_id = ResponseIdFor(header->command_id);
                answer.header.sequence_number = header->sequence_number;
                switch (header->command_id) {
                    case command::kBindTransceiver:
                    case command::kBindTransmitter:
                    case command::kBindReceiver:
                        answer.system_id = "benchsmsc";
                        break;
                    case command::kSubmitSm:
                    case command::kDataSm: {
                        const uint64_t id = ++nextId_;
                        answer.message_id = std::to_string(id);
                        if (submits_.fetch_add(1) == 0) {
                            std::lock_guard<std::mutex> lock(mutex_);
                            firstSubmit_ = Clock::now();
                        }
                        break;
                    }
                    case command::kUnbind:
                        open = false;
                        break;
                    default:
                        break;
                }
                const EncodeResult encoded = Encode(answer);
                out.insert(out.end(), encoded.bytes.begin(), encoded.bytes.end());
            }
            for (size_t sent = 0; sent < out.size();) {
                const ssize_t w = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) {
                    open = false;
                    break;
                }
                sent += static_cast<size_t>(w);
            }
        }
        // The descriptor is closed by the listener, after every server thread ended.
    }

    std::atomic<uint64_t> submits_{0};
    std::atomic<uint64_t> nextId_{0};
    mutable std::mutex mutex_;  // guards firstSubmit_
    Clock::time_point firstSubmit_{};
    // Last: its threads use the members above.
    LoopbackListener listener_{[this](int fd) { Serve(fd); }};
};

}  // namespace msgrelay::bench
