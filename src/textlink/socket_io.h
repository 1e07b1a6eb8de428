// Waits and reads and writes on the socket of a protocol library's session (emilink, tellink):
// the link is a blocking or non-blocking TCP socket the gateway connected or accepted.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace msgrelay::textlink {

// Milliseconds from now until `deadline` for poll: 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Sends the whole of `bytes`. On a non-blocking socket that is full it waits for room, up to
// `timeout` each time. False when the link failed (or stayed full).
bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

enum class ReadStatus {
    kData,           // `out` holds what arrived
    kNothing,        // nothing arrived within the wait
    kWaitFailed,     // the wait itself failed
    kPeerClosed,     // the peer closed the link
    kReceiveFailed,  // the read failed
};

// Waits up to `waitMs` for the peer's bytes and reads one chunk of them into `out`.
ReadStatus ReadChunk(int fd, int waitMs, std::string* out);

// The debug log's words for a read that lost the link ("peer closed the link", "receive
// failed"); nullptr for a failed wait, which is not logged, and for the other results.
const char* ReadFailureText(ReadStatus status);

// False once the socket failed, or the peer closed it and nothing is left to read.
bool SocketUsable(int fd);

}  // namespace msgrelay::textlink
