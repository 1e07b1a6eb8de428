// CimdFramer: cuts a TCP byte stream into CIMD2 frames.
//
// The STX/ETX cutter the protocol libraries share (textlink/stx_framer.h), with this library's
// decoder.
#pragma once

#include <cstddef>
#include <string_view>

#include "tellink/cimd_codec.h"
#include "textlink/stx_framer.h"

namespace msgrelay::tellink {

struct CimdCodec {
    using DecodeResult = tellink::DecodeResult;
    using DecodeStatus = tellink::DecodeStatus;
    static constexpr size_t kMaxFrameChars = tellink::kMaxFrameChars;
    static DecodeResult Decode(std::string_view body) { return tellink::Decode(body); }
};

using CimdFramer = textlink::StxFramer<CimdCodec>;

}  // namespace msgrelay::tellink
