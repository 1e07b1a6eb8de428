#include "smpp/read_ahead.h"

#include <cstring>

#include "smpp/link_io.h"

namespace msgrelay::smpp {

void ReadAhead::Consume(size_t count) {
    begin_ += count;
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
    drained_ =
        !UsesTls(link) && (n == kReceiveWouldBlock || (n > 0 && static_cast<size_t>(n) < space));
    return n;
}

void ReadAhead::Drop() {
    storage_.reset();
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
