// The read-ahead buffer of one connection: the PDU reader takes whatever the link has waiting in
// one receive (up to 64 KiB, or one TLS record) and hands the PDUs in it out one by one, so a
// burst of responses costs one system call instead of several per PDU. A PDU cut at the end of a
// receive stays here until its rest arrives.
//
// The buffer is an extension of the socket's receive queue: bytes in it have left the kernel but
// not yet reached the reader. The connection registry keeps one per connection generation, so a
// descriptor number that now names another socket never sees the bytes of the old one.
//
// Ownership: a connection is read by one thread at a time (the gateway's thread that owns the
// link calls the library for it), so the buffer has no lock of its own; the same rule already
// keeps two readers from interleaving on the socket itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "smpp/link.h"
#include "smpp/link_liveness.h"

namespace msgrelay::smpp {

class ReadAhead {
public:
    static constexpr size_t kCapacity = 64 * 1024;

    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The bytes received and not handed out yet.
    std::span<const uint8_t> Held() const { return {storage_.get() + begin_, end_ - begin_}; }
    bool Empty() const { return begin_ == end_; }

    // Hands out the first `count` held bytes (a whole PDU); the clock of the next PDU starts
    // when the reader first finds it incomplete.
    void Consume(size_t count);

    // Receives what the link has waiting into the free space (the storage is allocated at the
    // first call). Returns ReceiveSome's result: the count received, 0 when the peer closed, -1
    // on an error (errno set) or kReceiveWouldBlock.
    int Refill(const Link& link);

    // True when, within the current library call, a receive found the socket emptied: it
    // returned less than it could take, or nothing. A zero-timeout pass that finds no whole PDU
    // then stops without asking the socket again. Only plain sockets are judged: a TLS receive
    // returns one record at a time.
    bool Drained() const { return drained_; }
    // A new library call on the connection: what the socket held then is not known.
    void BeginCall() { drained_ = false; }

    // True when the held bytes begin with a whole deliver_sm or data_sm: the reader handles it
    // next, and answers it.
    bool NextIsWholeMessage() const;

    // Answers to messages of a burst, held back by the reader until it answers the last message
    // of the burst it holds; they go out together, in one send (reader_answers.h).
    struct HeldAnswers {
        std::vector<uint8_t> bytes;
        uint64_t sinceMs = 0;  // MonotonicMs() when the first of them was held
    };
    HeldAnswers& Answers() { return heldAnswers_; }

    // Forgets the held bytes and answers, and frees the storage: the stream has ended or lost
    // its boundary.
    void Drop();

    // The tick at which the reader first found the PDU now at the front incomplete; the first
    // call for that PDU records `now`.
    uint32_t AssemblyStart(uint32_t now);

    // The reader's watch on a peer that owes answers (link_liveness.h). It lives here because
    // it too belongs to one connection and is used only by the thread reading it; Drop keeps it.
    LinkLiveness& Liveness() { return liveness_; }

    // The connection's wake-up: an eventfd that the receive queue signals when it has dealt
    // with a message read on this connection, so that the reader's wait ends and the
    // acknowledgement goes out at once rather than after the wait. Made by the reading thread
    // at the first queued message (false when the system gives none: the reader then finds the
    // acknowledgements after its wait, as before); -1 before. Signal may come from any thread.
    bool EnsureWake();
    int WakeFd() const { return wakeFd_.load(std::memory_order_acquire); }
    void SignalWake() const;
    // Resets the wake-up after the reader woke on it (reading thread).
    void DrainWake() const;

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool drained_ = false;
    bool assembling_ = false;     // the front PDU was found incomplete at assemblyStart_
    uint32_t assemblyStart_ = 0;  // platform::TickCount()
    LinkLiveness liveness_;
    std::atomic<int> wakeFd_{-1};
    HeldAnswers heldAnswers_;
};

}  // namespace msgrelay::smpp
