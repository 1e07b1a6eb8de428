// NodePeer: runs an independent peer written for node (a script under tests/peers) as a child
// process for the length of a test, and hands its stdout lines to the test.
//
// The peer's contract: it prints {"port":N} as its first JSON line once it listens on
// 127.0.0.1:N, then one flat JSON object per line; it exits when its stdin closes. The child's
// stderr is left on the test's stderr so a failing peer explains itself in the test log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace msgrelay::testing {

class NodePeer {
public:
    // Starts `node <script> <args...>` (node is looked up in PATH) and waits up to
    // `startTimeout` for the {"port":N} line. When the process cannot be started, exits first
    // or stays silent, the failure is recorded with ADD_FAILURE and Port() returns 0.
    NodePeer(const std::string& script, const std::vector<std::string>& args,
             std::chrono::milliseconds startTimeout = std::chrono::seconds(30));
    // A peer that is not a node script (a server from Debian's Python packages) under the same
    // contract: `argv` is the program (looked up in PATH) and its arguments.
    struct Command {
        std::vector<std::string> argv;
    };
    explicit NodePeer(Command command,
                      std::chrono::milliseconds startTimeout = std::chrono::seconds(30));
    // Closes the child's stdin, sends SIGTERM, reaps it and joins the reader.
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // The TCP port on 127.0.0.1 the peer listens on; 0 when it never said.
    uint16_t Port() const { return port_; }

    // The first line received after the port line that satisfies `predicate`, waiting up to
    // `timeout` for it; nullopt when none came (or the peer's stdout closed first).
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& predicate,
                                           std::chrono::milliseconds timeout =
                                               std::chrono::seconds(10));

    // Every line received after the port line, in order.
    std::vector<std::string> Lines() const;
    // The same from line `first` on, and the number received so far: for peers that print
    // many lines, which a test reads piece by piece.
    std::vector<std::string> LinesFrom(size_t first) const;
    size_t LineCount() const;

private:
    void ReadLoop(int fd);
    void Stop();

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    uint16_t port_ = 0;
    std::thread reader_;

    mutable std::mutex mutex_;  // guards lines_, portLine_ and eof_
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::optional<std::string> portLine_;
    bool eof_ = false;
};

// Parses one flat JSON object ({"key": "text" | number | true | false | null, ...}) as the
// peers print them. Strings are unescaped; numbers, booleans and
// null keep their text; \uXXXX escapes become UTF-8 (surrogate pairs are not joined). nullopt
// when the line is not such an object.
std::optional<std::map<std::string, std::string>> ParseFlatJson(std::string_view line);

}  // namespace msgrelay::testing
