// PduFramer: cuts a TCP byte stream into whole PDUs.
//
// The only thing the framer trusts is command_length. Once a command_length outside 16..4096
// is seen the stream has no reliable boundary left: the framer reports a framing error, stays
// broken and drops everything it holds and everything fed to it afterwards, so the link is
// answered with generic_nack (ESME_RINVCMDLEN) and dropped instead of being read out of step.
// A PDU with a good length but bad content is still yielded whole; Decode judges it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "smpp/pdu_types.h"

namespace msgrelay::smpp {

class PduFramer {
public:
    enum class Outcome : uint8_t {
        kPdu,       // pdu holds one whole PDU, header included
        kNeedMore,  // no whole PDU buffered yet
        kBroken,    // framing error: the link must be dropped
    };

    struct Frame {
        Outcome outcome = Outcome::kNeedMore;
        std::vector<uint8_t> pdu;
        uint32_t status = status::kOk;  // kBroken: the command_status for the generic_nack
        uint32_t sequenceNumber = 0;    // kBroken: the bad header's sequence, when it arrived
    };

    // Appends stream bytes. Ignored once broken. The caller calls Next until kNeedMore after
    // each Feed, so the buffer holds at most one read plus one unfinished PDU (4096 bytes).
    void Feed(std::span<const uint8_t> bytes);

    // The next whole PDU, kNeedMore, or kBroken (repeated on every later call).
    Frame Next();

    bool broken() const { return broken_; }
    size_t buffered() const { return buffer_.size(); }

private:
    std::vector<uint8_t> buffer_;
    bool broken_ = false;
    uint32_t brokenSequence_ = 0;
};

}  // namespace msgrelay::smpp
