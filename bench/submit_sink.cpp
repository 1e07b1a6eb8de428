// The SMSC of the submission benchmark (bench/submit_bench.sh): a loopback SMPP sink that both
// gateways, msgrelay and Kannel, submit to in turn.
//
// It listens on 127.0.0.1, serves each connection on its own thread, answers binds, submit_sm,
// enquire_link and unbind at once (all answers to one read in one send), and with --receipts
// answers every submit_sm that asks for a receipt with a deliver_sm receipt on a receiver or
// transceiver session. The load generator puts its send time (CLOCK_MONOTONIC, nanoseconds) in
// each text as "t<ns>"; the sink takes the arrival time of every submit_sm against it.
//
// Prints "port N" on stdout when listening. Every 250 ms, and once more when standard input
// closes (then it exits), it writes to the stats file one line:
//   submits first_sent_ns last_arrival_ns p50_ns p99_ns receipts_sent
// where the percentiles are of (arrival - send time) over every submission carrying a time.
//
// Usage: submit_sink STATS_FILE [--receipts]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "smpp/pdu_codec.h"
#include "smpp/pdu_framer.h"
#include "smpp/pdu_tlv.h"

namespace {

using namespace msgrelay::smpp;

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Session {
    int fd = -1;
    bool receives = false;  // bound as receiver or transceiver
    std::mutex sendLock;    // the session's own thread and receipt senders share the socket

    bool Send(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(sendLock);
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t w = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            sent += static_cast<size_t>(w);
        }
        return true;
    }
};

class Sink {
public:
    explicit Sink(bool receipts) : receipts_(receipts) {}

    uint16_t Listen() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        std::thread([this] { Accept(); }).detach();
        return ntohs(address.sin_port);
    }

    void WriteStats(const char* path) {
        std::vector<int64_t> latencies;
        int64_t first = 0;
        int64_t last = 0;
        {
            std::lock_guard lock(statsLock_);
            latencies = latencies_;
            first = firstSent_;
            last = lastArrival_;
        }
        int64_t p50 = 0;
        int64_t p99 = 0;
        if (!latencies.empty()) {
            const size_t mid = latencies.size() / 2;
            std::nth_element(latencies.begin(), latencies.begin() + mid, latencies.end());
            p50 = latencies[mid];
            const size_t high = std::min(latencies.size() - 1, latencies.size() * 99 / 100);
            std::nth_element(latencies.begin(), latencies.begin() + high, latencies.end());
            p99 = latencies[high];
        }
        const std::string temp = std::string(path) + ".tmp";
        if (FILE* out = std::fopen(temp.c_str(), "w")) {
            std::fprintf(out, "%llu %lld %lld %lld %lld %llu\n",
                         static_cast<unsigned long long>(submits_.load()),
                         static_cast<long long>(first), static_cast<long long>(last),
                         static_cast<long long>(p50), static_cast<long long>(p99),
                         static_cast<unsigned long long>(receiptsSent_.load()));
            std::fclose(out);
            std::rename(temp.c_str(), path);
        }
    }

private:
    void Accept() {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            auto session = std::make_shared<Session>();
            session->fd = fd;
            std::thread([this, session] { Serve(session); }).detach();
        }
    }

    // The "t<ns>" send time at the start of a text, or 0.
    static int64_t SendTime(const std::vector<uint8_t>& text) {
        if (text.empty() || text[0] != 't') {
            return 0;
        }
        int64_t value = 0;
        for (size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }

    void Record(const Pdu& submit) {
        const int64_t now = MonotonicNs();
        const int64_t sent = SendTime(submit.short_message);
        submits_.fetch_add(1);
        std::lock_guard lock(statsLock_);
        lastArrival_ = now;
        if (sent > 0) {
            latencies_.push_back(now - sent);
            if (firstSent_ == 0 || sent < firstSent_) {
                firstSent_ = sent;
            }
        }
    }

    void SendReceipt(const Pdu& submit, const std::string& id) {
        std::shared_ptr<Session> target;
        {
            std::lock_guard lock(sessionsLock_);
            if (!receivers_.empty()) {
                target = receivers_[nextReceiver_++ % receivers_.size()];
            }
        }
        if (!target) {
            return;
        }
        Pdu receipt;
        receipt.header.command_id = command::kDeliverSm;
        receipt.header.sequence_number = nextSequence_.fetch_add(1) + 1;
        receipt.source_addr = submit.destination_addr;
        receipt.source_addr_ton = submit.dest_addr_ton;
        receipt.destination_addr = submit.source_addr;
        receipt.esm_class = 0x04;
        const std::string text = "id:" + id +
                                 " sub:001 dlvrd:001 submit date:2601010000 done date:2601010000 "
                                 "stat:DELIVRD err:000 text:";
        receipt.short_message.assign(text.begin(), text.end());
        receipt.tlvs.push_back(
            {tag::kReceiptedMessageId, std::vector<uint8_t>(id.begin(), id.end())});
        receipt.tlvs.back().value.push_back(0);
        receipt.tlvs.push_back({tag::kMessageState, {2}});
        const EncodeResult encoded = Encode(receipt);
        if (target->Send(encoded.bytes)) {
            receiptsSent_.fetch_add(1);
        }
    }

    void Serve(const std::shared_ptr<Session>& session) {
        int one = 1;
        setsockopt(session->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        PduFramer framer;
        std::vector<uint8_t> in(64 * 1024);
        std::vector<uint8_t> out;
        std::vector<std::pair<Pdu, std::string>> receiptsDue;
        bool open = true;
        while (open) {
            const ssize_t n = recv(session->fd, in.data(), in.size(), 0);
            if (n <= 0) {
                break;
            }
            framer.Feed(std::span<const uint8_t>(in.data(), static_cast<size_t>(n)));
            out.clear();
            receiptsDue.clear();
            for (;;) {
                PduFramer::Frame frame = framer.Next();
                if (frame.outcome != PduFramer::Outcome::kPdu) {
                    open = frame.outcome == PduFramer::Outcome::kNeedMore;
                    break;
                }
                const auto header = DecodeHeader(frame.pdu);
                if (!header || (header->command_id & 0x80000000u) != 0) {
                    continue;  // a response (deliver_sm_resp) or an unreadable header
                }
                Pdu answer;
                answer.header.command_id = ResponseIdFor(header->command_id);
                answer.header.sequence_number = header->sequence_number;
                switch (header->command_id) {
                    case command::kBindTransceiver:
                    case command::kBindReceiver: {
                        answer.system_id = "benchsink";
                        std::lock_guard lock(sessionsLock_);
                        receivers_.push_back(session);
                        break;
                    }
                    case command::kBindTransmitter:
                        answer.system_id = "benchsink";
                        break;
                    case command::kSubmitSm: {
                        const DecodeResult decoded = Decode(frame.pdu);
                        const std::string id = std::to_string(++nextId_);
                        answer.message_id = id;
                        if (decoded.outcome == DecodeOutcome::kComplete) {
                            Record(decoded.pdu);
                            if (receipts_ && (decoded.pdu.registered_delivery & 0x01) != 0) {
                                receiptsDue.emplace_back(decoded.pdu, id);
                            }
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
            if (!session->Send(out)) {
                break;
            }
            // A receipt follows its answer, so the gateway knows the id it quotes.
            for (const auto& [submit, id] : receiptsDue) {
                SendReceipt(submit, id);
            }
        }
        {
            std::lock_guard lock(sessionsLock_);
            receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), session),
                             receivers_.end());
        }
        std::lock_guard lock(session->sendLock);
        close(session->fd);
        session->fd = -1;
    }

    const bool receipts_;
    int listener_ = -1;
    std::atomic<uint64_t> submits_{0};
    std::atomic<uint64_t> nextId_{0};
    std::atomic<uint32_t> nextSequence_{0};
    std::atomic<uint64_t> receiptsSent_{0};
    std::mutex sessionsLock_;  // guards receivers_ and nextReceiver_
    std::vector<std::shared_ptr<Session>> receivers_;
    size_t nextReceiver_ = 0;
    std::mutex statsLock_;  // guards latencies_, firstSent_, lastArrival_
    std::vector<int64_t> latencies_;
    int64_t firstSent_ = 0;
    int64_t lastArrival_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: submit_sink STATS_FILE [--receipts]\n");
        return 2;
    }
    const char* statsPath = argv[1];
    const bool receipts = argc > 2 && std::strcmp(argv[2], "--receipts") == 0;
    Sink sink(receipts);
    std::printf("port %u\n", sink.Listen());
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread stdinWatch([&done] {
        char buffer[256];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        done.store(true);
    });
    while (!done.load()) {
        sink.WriteStats(statsPath);
        usleep(250000);
    }
    sink.WriteStats(statsPath);
    stdinWatch.join();
    std::_Exit(0);  // session threads are detached and still blocked in their reads
}
