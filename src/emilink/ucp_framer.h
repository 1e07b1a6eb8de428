// UcpFramer: cuts a TCP byte stream into UCP frames.
//
// The STX/ETX cutter the protocol libraries share (textlink/stx_framer.h), with this library's
// decoder.
#pragma once

#include <cstddef>
#include <string_view>

#include "emilink/ucp_codec.h"
#include "textlink/stx_framer.h"

namespace msgrelay::emilink {

struct UcpCodec {
    using DecodeResult = emilink::DecodeResult;
    using DecodeStatus = emilink::DecodeStatus;
    static constexpr size_t kMaxFrameChars = emilink::kMaxFrameChars;
    static DecodeResult Decode(std::string_view body) { return emilink::Decode(body); }
};

using UcpFramer = textlink::StxFramer<UcpCodec>;

}  // namespace msgrelay::emilink
