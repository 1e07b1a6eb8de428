// A loopback SMSC that delivers: it listens on 127.0.0.1, answers binds, enquire_links and
// unbinds at once, and on its first `sessions` receiver (or transceiver) sessions pushes a
// prepared list of deliver_sm, each session taking the next one from the list and keeping at
// most `window` of its own unacknowledged. It counts the deliver_sm_resp it got, with and
// without an error status, and the times of the first send and the last answer. Other sessions
// (the route's transmitter) are answered and otherwise left alone.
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

class DeliveringSmsc {
public:
    using Clock = std::chrono::steady_clock;

    // `deliveries` are encoded deliver_sm bodies without sequence numbers: each is sent with
    // the sequence number written into bytes 12..15.
    DeliveringSmsc(std::vector<std::vector<uint8_t>> deliveries, unsigned window,
                   unsigned sessions = 1)
        : deliveries_(std::move(deliveries)),
          window_(window == 0 ? 1 : window),
          sessions_(sessions == 0 ? 1 : sessions) {}
    uint16_t Port() const { return listener_.Port(); }
    uint64_t Acknowledged() const { return acknowledged_.load(); }
    uint64_t Refused() const { return refused_.load(); }
    Clock::time_point FirstSend() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstSend_;
    }
    Clock::time_point LastAnswer() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastAnswer_;
    }

private:
    static bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t w = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            sent += static_cast<size_t>(w);
        }
        return true;
    }

    // Appends deliver_sm to `out` until this session has `window` outstanding or the list is
    // done.
    void Fill(std::vector<uint8_t>& out, uint64_t& outstanding) {
        while (outstanding < window_) {
            const size_t next = next_.fetch_add(1);
            if (next >= deliveries_.size()) {
                return;
            }
            if (next == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                firstSend_ = Clock::now();
            }
            std::vector<uint8_t> pdu = deliveries_[next];
            const uint32_t sequence = static_cast<uint32_t>(next + 1);
            pdu[12] = static_cast<uint8_t>(sequence >> 24);
            pdu[13] = static_cast<uint8_t>(sequence >> 16);
            pdu[14] = static_cast<uint8_t>(sequence >> 8);
            pdu[15] = static_cast<uint8_t>(sequence);
            out.insert(out.end(), pdu.begin(), pdu.end());
            ++outstanding;
        }
    }

    void Serve(int fd) {
        using namespace smpp;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        PduFramer framer;
        std::vector<uint8_t> in(64 * 1024);
        std::vector<uint8_t> out;
        bool open = true;
        bool delivering = false;  // this session carries deliveries
        uint64_t outstanding = 0;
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
                if (!header) {
                    continue;
                }
                if (header->command_id == command::kDeliverSmResp) {
                    --outstanding;
                    (header->command_status == status::kOk ? acknowledged_ : refused_).fetch_add(1);
                    std::lock_guard<std::mutex> lock(mutex_);
                    lastAnswer_ = Clock::now();
                    continue;
                }
                if ((header->command_id & 0x80000000u) != 0) {
                    continue;
                }
                Pdu answer;
                answer.header.command_id = ResponseIdFor(header->command_id);
                answer.header.sequence_number = header->sequence_number;
                switch (header->command_id) {
                    case command::kBindReceiver:
                    case command::kBindTransceiver:
                        delivering = claimed_.fetch_add(1) < sessions_;
                        answer.system_id = "benchsmsc";
                        break;
                    case command::kBindTransmitter:
                        answer.system_id = "benchsmsc";
                        break;
                    case command::kSubmitSm:
                    case command::kDataSm:
                        answer.message_id = "0";
                        break;
                    case command::kUnbind:
                        open = false;
                        break;
                    default:
                        break;
                }
                const EncodeResult encoded = Encode(answer);
                out.insert(out.end(), encoded.bytes.begin(), encoded.bytes.end());
            }
            if (delivering) {
                Fill(out, outstanding);
            }
            if (!SendAll(fd, out)) {
                break;
            }
        }
        // The descriptor is closed by the listener, after every server thread ended.
    }

    const std::vector<std::vector<uint8_t>> deliveries_;
    const uint64_t window_;
    const unsigned sessions_;
    std::atomic<unsigned> claimed_{0};  // receiver sessions bound so far
    std::atomic<size_t> next_{0};       // the next delivery to send
    std::atomic<uint64_t> acknowledged_{0};
    std::atomic<uint64_t> refused_{0};
    mutable std::mutex mutex_;  // guards firstSend_ and lastAnswer_
    Clock::time_point firstSend_{};
    Clock::time_point lastAnswer_{};
    // Last: its threads use the members above.
    LoopbackListener listener_{[this](int fd) { Serve(fd); }};
};

}  // namespace msgrelay::bench
