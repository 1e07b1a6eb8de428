// The FastCGI records the bridge exchanges with its php-cgi workers: the 8-byte record header,
// the name-value pairs of PARAMS, the request it sends (BEGIN_REQUEST, PARAMS, STDIN) and a
// reader for the worker's answer (STDOUT, STDERR, END_REQUEST). The reader takes bytes as they
// arrive, a header split across reads included, checks every record against the request it
// waits for, and keeps at most a bounded amount of output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msgrelay::php {

enum class FcgiType : uint8_t {
    kBeginRequest = 1,
    kAbortRequest = 2,
    kEndRequest = 3,
    kParams = 4,
    kStdin = 5,
    kStdout = 6,
    kStderr = 7,
    kData = 8,
    kGetValues = 9,
    kGetValuesResult = 10,
    kUnknownType = 11,
};

inline constexpr uint8_t kFcgiVersion = 1;
inline constexpr size_t kFcgiHeaderLength = 8;
inline constexpr size_t kFcgiMaxContent = 65535;
// A POST body goes to the worker in STDIN records of at most this many bytes.
inline constexpr size_t kFcgiStdinBlock = 1500;

using CgiParams = std::vector<std::pair<std::string, std::string>>;

// One record: header and content, no padding. `content` holds at most kFcgiMaxContent bytes.
std::string EncodeRecord(FcgiType type, uint16_t requestId, std::string_view content);

// A name-value pair of a PARAMS stream: lengths below 128 in one byte, others in four
// (big-endian, top bit set).
void AppendNameValue(std::string& out, std::string_view name, std::string_view value);

// The whole request for a responder that keeps the connection open: BEGIN_REQUEST, the
// parameters in as many PARAMS records as they need and the empty one that ends them, then
// `body` in STDIN records of kFcgiStdinBlock bytes and the empty STDIN record that ends it.
// `requestId` must not be 0 (0 names the connection, not a request).
std::string EncodeRequest(uint16_t requestId, const CgiParams& params, std::string_view body);

// The debug log's picture of a record: "Packet Length is N bytes", then per 16 bytes the first
// eight as "%02X " each, two blanks, the next eight the same way, and from column 60 the bytes
// as characters (those below " " or above "~" as blanks).
std::vector<std::string> HexDumpLines(std::string_view bytes);

// Each record of `stream` (as EncodeRequest lays them out), for the debug log's dumps.
std::vector<std::string_view> SplitRecords(std::string_view stream);

class FcgiReader {
public:
    enum class State { kReading, kEnded, kFailed };

    // Reads the answer to request `requestId` (not 0), keeping at most `outputLimit` bytes of
    // STDOUT; more fails the answer (the worker is then replaced, not waited on).
    FcgiReader(uint16_t requestId, size_t outputLimit);

    // With `watcher` set, every complete record (header and content) is shown to it.
    void WatchRecords(std::function<void(std::string_view)> watcher) {
        watcher_ = std::move(watcher);
    }

    // Takes the next bytes from the worker. Returns how many were used: all of them while the
    // answer runs; after END_REQUEST, what belonged to it (anything after it is stray).
    size_t Feed(const char* data, size_t length);

    State GetState() const { return state_; }
    // True between records (a worker that stops here has not been cut off mid-record).
    bool AtRecordBoundary() const { return have_ == 0; }
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }  // STDERR, the first 4 KiB
    const std::string& FailureText() const { return failure_; }
    uint32_t AppStatus() const { return appStatus_; }
    uint8_t ProtocolStatus() const { return protocolStatus_; }

private:
    void Fail(std::string text);
    void RecordComplete();

    uint16_t requestId_;
    size_t outputLimit_;
    State state_ = State::kReading;
    unsigned char header_[kFcgiHeaderLength] = {};
    size_t have_ = 0;  // bytes of the current record read so far (header first)
    size_t contentLength_ = 0;
    size_t paddingLength_ = 0;
    FcgiType type_ = FcgiType::kStdout;
    std::string content_;  // the current record's content
    std::string output_;
    std::string errors_;
    std::string failure_;
    uint32_t appStatus_ = 0;
    uint8_t protocolStatus_ = 0;
    std::function<void(std::string_view)> watcher_;
};

}  // namespace msgrelay::php
