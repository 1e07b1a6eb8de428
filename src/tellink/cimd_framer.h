// CimdFramer: cuts a TCP byte stream into CIMD2 frames.
//
// A frame is the text from STX to ETX. The framer works byte at a time, so a frame may arrive in
// any number of pieces. Bytes before an STX are garbage and dropped; an STX inside a frame
// starts the frame again (the earlier one was cut off by the sender), so one bad frame never
// costs the next good one. A frame that grows beyond kMaxFrameChars is refused at once and its
// bytes dropped up to the next STX; nothing more than that is ever buffered. Each whole frame is
// decoded (header and checksum first) before it is handed out.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>

#include "tellink/cimd_codec.h"

namespace msgrelay::tellink {

class CimdFramer {
public:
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
    void Feed(std::span<const char> bytes);
    void Feed(std::string_view bytes) { Feed(std::span<const char>(bytes.data(), bytes.size())); }

    // The next whole frame (decoded or rejected), or kNeedMore.
    Frame Next();

    // Bytes of the frame being collected (0 while hunting for STX).
    size_t pending() const { return inFrame_ ? current_.size() : 0; }

private:
    void Push(char byte);

    bool inFrame_ = false;
    bool overlong_ = false;  // the current frame passed the limit: drop until STX
    std::string current_;    // STX and the body so far
    std::deque<Frame> ready_;
};

}  // namespace msgrelay::tellink
