/*
 * Builds the byte stream of a FastCGI request and reads the response records back. EncodeRequest
 * lays out BEGIN_REQUEST, then the name-value pairs as PARAMS records, then the body as STDIN
 * records, and ends each stream with an empty record. FcgiReader is fed the response in chunks of
 * any size: it gathers each 8-byte header, then the content and padding, and hands every finished
 * record to RecordComplete. RecordComplete keeps STDOUT up to a limit and the first 4096 bytes of
 * STDERR, and takes the statuses from END_REQUEST. Once ended or failed, the reader takes no more
 * bytes; HexDumpLines and SplitRecords format raw records for a log.
 */
#include "php/fastcgi_record.h"

#include <algorithm>

namespace msgrelay::php {
namespace {

constexpr size_t kErrorsKept = 4096;
// PARAMS content per record: a multiple of 8 below the 16-bit length.
constexpr size_t kParamsBlock = 65528;

// FastCGI name-value lengths: one byte below 128, otherwise four big-endian bytes with the top bit
// set. For example, 200 becomes 80 00 00 C8.
void AppendLength(std::string& out, size_t length) {
    if (length < 128) {
        out.push_back(static_cast<char>(length));
        return;
    }
    out.push_back(static_cast<char>(((length >> 24) & 0x7F) | 0x80));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
}

// `stream` as records of `type`, at most `block` bytes each, then the empty record that ends
// the stream.
void AppendStream(std::string& out, FcgiType type, uint16_t requestId, std::string_view stream,
                  size_t block) {
    // An empty stream yields only the closing empty record. 70000 bytes of pairs yield records of
    // 65528 and 4472 bytes, then the empty one.
    for (size_t at = 0; at < stream.size(); at += block) {
        out += EncodeRecord(type, requestId, stream.substr(at, block));
    }
    out += EncodeRecord(type, requestId, {});
}

}  // namespace

std::string EncodeRecord(FcgiType type, uint16_t requestId, std::string_view content) {
    // Content longer than kFcgiMaxContent is cut to it. Padding is always 0, so the record is
    // exactly header plus content.
    const size_t length = std::min(content.size(), kFcgiMaxContent);
    std::string record;
    record.reserve(kFcgiHeaderLength + length);
    record.push_back(static_cast<char>(kFcgiVersion));
    record.push_back(static_cast<char>(type));
    record.push_back(static_cast<char>(requestId >> 8));
    record.push_back(static_cast<char>(requestId & 0xFF));
    record.push_back(static_cast<char>(length >> 8));
    record.push_back(static_cast<char>(length & 0xFF));
    record.push_back(0);  // padding length
    record.push_back(0);  // reserved
    record.append(content.substr(0, length));
    return record;
}

void AppendNameValue(std::string& out, std::string_view name, std::string_view value) {
    AppendLength(out, name.size());
    AppendLength(out, value.size());
    out.append(name);
    out.append(value);
}

std::string EncodeRequest(uint16_t requestId, const CgiParams& params, std::string_view body) {
    // Role 1 (responder), flags 1 (keep the connection for the next request), 5 reserved bytes.
    static constexpr char kBeginBody[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    std::string out = EncodeRecord(FcgiType::kBeginRequest, requestId, {kBeginBody, 8});
    std::string pairs;
    for (const auto& [name, value] : params) {
        AppendNameValue(pairs, name, value);
    }
    // The order is BEGIN_REQUEST, then PARAMS, then STDIN, each stream closed by an empty record.
    AppendStream(out, FcgiType::kParams, requestId, pairs, kParamsBlock);
    AppendStream(out, FcgiType::kStdin, requestId, body, kFcgiStdinBlock);
    return out;
}

std::vector<std::string> HexDumpLines(std::string_view bytes) {
    std::vector<std::string> lines = {"Packet Length is " + std::to_string(bytes.size()) +
                                      " bytes"};
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const std::string_view row = bytes.substr(at, 16);
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(row[i]);
            line += kDigits[byte >> 4];
            line += kDigits[byte & 0x0F];
            line += ' ';
            if (i == 7) {
                line += "  ";
            }
        }
        // A full row is 16*3+2 = 50 characters, so the text column always starts at 60.
        line.resize(60, ' ');
        for (const char c : row) {
            // Bytes outside printable ASCII show as spaces.
            line += (c < ' ' || c > '~') ? ' ' : c;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string_view> SplitRecords(std::string_view stream) {
    std::vector<std::string_view> records;
    // A record's size is the header plus the content and padding lengths in bytes 4 to 6. substr
    // clamps a final record cut short, and fewer than 8 trailing bytes are dropped.
    for (size_t at = 0; at + kFcgiHeaderLength <= stream.size();) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(stream[at + i]); };
        const size_t length =
            kFcgiHeaderLength + ((byte(4) << 8) | byte(5)) + static_cast<size_t>(byte(6));
        records.push_back(stream.substr(at, length));
        at += length;
    }
    return records;
}

FcgiReader::FcgiReader(uint16_t requestId, size_t outputLimit)
    : requestId_(requestId), outputLimit_(outputLimit) {
    // Request id 0 is reserved for management records, so the reader fails at once.
    if (requestId_ == 0) {
        Fail("request id 0");
    }
}

void FcgiReader::Fail(std::string text) {
    state_ = State::kFailed;
    failure_ = std::move(text);
}

// Returns how many bytes were used. It stops early once the reader has ended or failed, so bytes
// after END_REQUEST are left to the caller. header_ and have_ carry a partial record over between
// calls.
size_t FcgiReader::Feed(const char* data, size_t length) {
    size_t used = 0;
    while (used < length && state_ == State::kReading) {
        if (have_ < kFcgiHeaderLength) {
            const size_t take = std::min(kFcgiHeaderLength - have_, length - used);
            std::copy_n(data + used, take, header_ + have_);
            have_ += take;
            used += take;
            if (have_ < kFcgiHeaderLength) {
                break;
            }
            if (header_[0] != kFcgiVersion) {
                Fail("record version " + std::to_string(header_[0]));
                break;
            }
            // A record for any other request fails the read rather than being skipped.
            const unsigned id = (header_[2] << 8) | header_[3];
            if (id != requestId_) {
                Fail("record for request " + std::to_string(id) + ", expected " +
                     std::to_string(requestId_));
                break;
            }
            type_ = static_cast<FcgiType>(header_[1]);
            contentLength_ = (header_[4] << 8) | header_[5];
            paddingLength_ = header_[6];
            content_.clear();
        }
        const size_t bodyRead = have_ - kFcgiHeaderLength;
        const size_t bodyLength = contentLength_ + paddingLength_;
        // Padding is consumed along with the content but never stored.
        const size_t take = std::min(bodyLength - bodyRead, length - used);
        if (bodyRead < contentLength_) {
            content_.append(data + used, std::min(take, contentLength_ - bodyRead));
        }
        have_ += take;
        used += take;
        if (have_ == kFcgiHeaderLength + bodyLength) {
            // have_ is reset before the record is handled, so the next byte starts a new header.
            have_ = 0;
            RecordComplete();
        }
    }
    return used;
}

void FcgiReader::RecordComplete() {
    if (watcher_) {
        // The watcher sees the header and content. Padding bytes are not passed on.
        std::string record(reinterpret_cast<const char*>(header_), kFcgiHeaderLength);
        watcher_(record + content_);
    }
    switch (type_) {
        case FcgiType::kStdout:
            // The limit is checked before appending, so a record that would pass it adds nothing
            // and fails the read.
            if (output_.size() + content_.size() > outputLimit_) {
                Fail("output exceeds " + std::to_string(outputLimit_) + " bytes");
                return;
            }
            output_ += content_;
            break;
        case FcgiType::kStderr:
            // Only the first 4096 bytes are kept. For example, with 4000 stored, a 200-byte record
            // adds 96, and once full each record adds 0.
            errors_.append(
                content_, 0,
                std::min(content_.size(), kErrorsKept - std::min(kErrorsKept, errors_.size())));
            break;
        case FcgiType::kEndRequest: {
            if (content_.size() != 8) {
                Fail("END_REQUEST of " + std::to_string(content_.size()) + " bytes");
                return;
            }
            const auto byte = [this](size_t i) {
                return static_cast<uint32_t>(static_cast<unsigned char>(content_[i]));
            };
            // The application status is big-endian. Setting kEnded below stops the Feed loop.
            appStatus_ = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
            protocolStatus_ = static_cast<uint8_t>(byte(4));
            state_ = State::kEnded;
            break;
        }
        default:
            break;  // a record the bridge has no use for is read and passed over
    }
}

}  // namespace msgrelay::php
