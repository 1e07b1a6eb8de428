/*
 * Implements the per-connection read-ahead buffer: storage is allocated on the first Refill, held
 * bytes sit between begin_ and end_, and Consume advances begin_ until both reset to zero. Refill
 * slides a leftover partial PDU to the front before receiving more. A non-blocking eventfd,
 * created once by EnsureWake, lets another thread end the reader's wait.
 */
#include "smpp/read_ahead.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

ReadAhead::~ReadAhead() {
    if (const int fd = wakeFd_.load(std::memory_order_acquire); fd >= 0) {
        close(fd);
    }
}

// Returns false and leaves the descriptor at -1 when eventfd fails, so callers skip the wake-up.
bool ReadAhead::EnsureWake() {
    if (wakeFd_.load(std::memory_order_acquire) >= 0) {
        return true;
    }
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    wakeFd_.store(fd, std::memory_order_release);
    return true;
}

void ReadAhead::SignalWake() const {
    if (const int fd = wakeFd_.load(std::memory_order_acquire); fd >= 0) {
        const uint64_t one = 1;
        // A full counter (never reached) or an interrupted write leaves the reader to find the
        // work after its wait.
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    }
}

// An eventfd read returns the counter and resets it to zero, so many signals are cleared by one
// drain; with EFD_NONBLOCK, an empty counter fails at once instead of blocking.
void ReadAhead::DrainWake() const {
    if (const int fd = wakeFd_.load(std::memory_order_acquire); fd >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    }
}

void ReadAhead::Consume(size_t count) {
    begin_ += count;
    // Once everything is handed out, both offsets return to 0, so the next Refill needs no
    // memmove; e.g. begin_ 0, end_ 100, Consume(100) gives 0 and 0.
    if (begin_ >= end_) {
        begin_ = 0;
        end_ = 0;
    }
    assembling_ = false;
}

int ReadAhead::Refill(const Link& link) {
    if (!storage_) {
        storage_ = std::make_unique_for_overwrite<uint8_t[]>(kCapacity);
    }
    if (begin_ != 0) {
        // Only an incomplete PDU (under 4096 bytes) is ever held when more is wanted, so moving
        // it to the front is cheap and leaves almost the whole buffer free.
        std::memmove(storage_.get(), storage_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const size_t space = kCapacity - end_;
    const int n = ReceiveSome(link, storage_.get() + end_, space);
    if (n > 0) {
        end_ += static_cast<size_t>(n);
    }
    // Plain sockets only: a short read means the kernel queue is empty, e.g. space 65536 and n 300
    // sets drained_.
    drained_ =
        !UsesTls(link) && (n == kReceiveWouldBlock || (n > 0 && static_cast<size_t>(n) < space));
    return n;
}

bool ReadAhead::NextIsWholeMessage() const {
    const std::span<const uint8_t> held = Held();
    const std::optional<PduHeader> header = DecodeHeader(held);
    // The PDU must be fully held: a header claiming 200 bytes with 150 held returns false.
    return header && header->command_length >= kHeaderSize &&
           header->command_length <= held.size() &&
           (header->command_id == command::kDeliverSm || header->command_id == command::kDataSm);
}

// liveness_ and wakeFd_ survive this reset.
void ReadAhead::Drop() {
    storage_.reset();
    heldAnswers_ = {};
    drained_ = false;
    begin_ = 0;
    end_ = 0;
    assembling_ = false;
}

uint32_t ReadAhead::AssemblyStart(uint32_t now) {
    if (!assembling_) {
        assembling_ = true;
        assemblyStart_ = now;
    }
    return assemblyStart_;
}

}  // namespace msgrelay::smpp
