/*
 * Collects fed stream bytes in one vector and hands them out one whole PDU at a time, finding each
 * boundary only from the big-endian command_length in the first four bytes. Feed appends and Next
 * cuts from the front, so the two alternate. Once a bad length is seen, the buffer is emptied and
 * every later Next repeats the framing error with the saved sequence number.
 */
#include "smpp/pdu_framer.h"

namespace msgrelay::smpp {
namespace {

// Big-endian, as every SMPP header integer; the caller must have four readable bytes at p.
uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

void PduFramer::Feed(std::span<const uint8_t> bytes) {
    if (broken_) {
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

PduFramer::Frame PduFramer::Next() {
    Frame frame;
    if (!broken_ && buffer_.size() >= 4) {
        const uint32_t commandLength = ReadU32(buffer_.data());
        // Example: a length of 12 is shorter than the 16-byte header itself, and 5000 exceeds
        // kMaxPduSize (4096), so both latch the broken state.
        if (commandLength < kHeaderSize || commandLength > kMaxPduSize) {
            broken_ = true;
            // The sequenceNumber is echoed when the rest of the header came with the length.
            if (buffer_.size() >= kHeaderSize) {
                brokenSequence_ = ReadU32(buffer_.data() + 12);
            }
            buffer_.clear();
            // A broken framer never buffers again, so its memory is handed back now.
            buffer_.shrink_to_fit();
        } else if (buffer_.size() >= commandLength) {
            frame.outcome = Outcome::kPdu;
            frame.pdu.assign(buffer_.begin(), buffer_.begin() + commandLength);
            buffer_.erase(buffer_.begin(), buffer_.begin() + commandLength);
            return frame;
        }
    }
    if (broken_) {
        frame.outcome = Outcome::kBroken;
        frame.status = status::kInvCmdLen;
        frame.sequenceNumber = brokenSequence_;
    }
    return frame;
}

}  // namespace msgrelay::smpp
