// StxFramer: cuts a TCP byte stream into the frames of a text SMSC protocol (UCP, CIMD2).
//
// A frame is the text from STX to ETX. The framer works byte at a time, so a frame may arrive in
// any number of pieces. Bytes before an STX are garbage and dropped; an STX inside a frame
// starts the frame again (the earlier one was cut off by the sender), so one bad frame never
// costs the next good one. A frame that grows beyond the protocol's kMaxFrameChars is refused at
// once and its bytes dropped up to the next STX; nothing more than that is ever buffered. Each
// whole frame is decoded by the protocol's codec (header and checksum first) before it is
// handed out.
//
// `Codec` names the protocol's decoder: its DecodeResult (with `status` and `detail`) and
// DecodeStatus (with kOk and kBadLength), kMaxFrameChars, and Decode(body between STX and ETX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace msgrelay::textlink {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;

template <typename Codec>
class StxFramer {
public:
    using DecodeResult = typename Codec::DecodeResult;
    using DecodeStatus = typename Codec::DecodeStatus;

    enum class Outcome : uint8_t {
        kFrame,     // decoded holds a frame that decoded
        kRejected,  // a frame that did not decode (decoded says why) or one too long
        kNeedMore,
    };

    struct Frame {
        Outcome outcome = Outcome::kNeedMore;
        DecodeResult decoded;
        std::string raw;  // the frame as received, STX and ETX included (cut at the limit)
    };

    // Appends stream bytes; whole frames wait in order for Next.
    void Feed(std::span<const char> bytes) {
        for (char byte : bytes) {
            Push(byte);
        }
    }
    void Feed(std::string_view bytes) { Feed(std::span<const char>(bytes.data(), bytes.size())); }

    // The next whole frame (decoded or rejected), or kNeedMore.
    Frame Next() {
        if (ready_.empty()) {
            return Frame{};
        }
        Frame frame = std::move(ready_.front());
        ready_.pop_front();
        return frame;
    }

    // Bytes of the frame being collected (0 while hunting for STX).
    size_t pending() const { return inFrame_ ? current_.size() : 0; }

private:
    void Push(char byte) {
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
            frame.decoded =
                Codec::Decode(std::string_view(current_).substr(1, current_.size() - 2));
            frame.outcome =
                frame.decoded.status == DecodeStatus::kOk ? Outcome::kFrame : Outcome::kRejected;
            frame.raw = std::move(current_);
            current_.clear();
            inFrame_ = false;
            ready_.push_back(std::move(frame));
            return;
        }
        if (current_.size() - 1 >= Codec::kMaxFrameChars) {
            // Too long to be one of ours: refuse it now, so the buffer never grows further, and
            // read its header (when it had one) so that the operation can be refused by its
            // number.
            Frame frame;
            frame.outcome = Outcome::kRejected;
            frame.decoded = Codec::Decode(std::string_view(current_).substr(1));
            frame.decoded.status = DecodeStatus::kBadLength;
            frame.decoded.detail =
                "frame longer than " + std::to_string(Codec::kMaxFrameChars) + " characters";
            frame.raw = std::move(current_);
            current_.clear();
            overlong_ = true;
            ready_.push_back(std::move(frame));
            return;
        }
        current_.push_back(byte);
    }

    bool inFrame_ = false;
    bool overlong_ = false;  // the current frame passed the limit: drop until STX
    std::string current_;    // STX and the body so far
    std::deque<Frame> ready_;
};

}  // namespace msgrelay::textlink
