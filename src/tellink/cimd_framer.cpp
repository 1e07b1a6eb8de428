#include "tellink/cimd_framer.h"

namespace msgrelay::tellink {

void CimdFramer::Feed(std::span<const char> bytes) {
    for (char byte : bytes) {
        Push(byte);
    }
}

void CimdFramer::Push(char byte) {
    if (byte == kStx) {
        // A new frame; whatever was collected had no ETX and is dropped.
        inFrame_ = true;
        overlong_ = false;
        current_.assign(1, kStx);
        return;
    }
    if (!inFrame_) {
        return;  // garbage between frames
    }
    if (overlong_) {
        if (byte == kEtx) {
            inFrame_ = false;
        }
        return;
    }
    if (byte == kEtx) {
        Frame frame;
        current_.push_back(kEtx);
        frame.decoded = Decode(std::string_view(current_).substr(1, current_.size() - 2));
        frame.outcome =
            frame.decoded.status == DecodeStatus::kOk ? Outcome::kFrame : Outcome::kRejected;
        frame.raw = std::move(current_);
        current_.clear();
        inFrame_ = false;
        ready_.push_back(std::move(frame));
        return;
    }
    if (current_.size() - 1 >= kMaxFrameChars) {
        // Too long to be one of ours: refuse it now, so the buffer never grows further, and
        // read its header (when it had one) so that the operation can be refused by number.
        Frame frame;
        frame.outcome = Outcome::kRejected;
        frame.decoded = Decode(std::string_view(current_).substr(1));
        frame.decoded.status = DecodeStatus::kBadLength;
        frame.decoded.detail =
            "frame longer than " + std::to_string(kMaxFrameChars) + " characters";
        frame.raw = std::move(current_);
        current_.clear();
        overlong_ = true;
        ready_.push_back(std::move(frame));
        return;
    }
    current_.push_back(byte);
}

CimdFramer::Frame CimdFramer::Next() {
    if (ready_.empty()) {
        return Frame{};
    }
    Frame frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

}  // namespace msgrelay::tellink
