/*
 * Runs a node script as a child process for tests, reads its standard output line by line on a
 * background thread, and lets the test wait for or inspect those lines. The constructor spawns the
 * child with pipes on stdin and stdout, starts ReadLoop, and blocks until the first line arrives,
 * which must be a flat JSON object naming the peer's port. Later lines collect in lines_ under
 * mutex_, with changed_ signalled for each one and at end of output. Stop, also run by the
 * destructor, closes stdin, terminates and reaps the child, and joins the reader.
 */
#include "support/node_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace msgrelay::testing {

namespace {

// Closes fd only when it is open and sets it to -1, so a second call on the same variable does
// nothing.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Reads the port field as a decimal from 1 to 65535; since bare values are kept as text,
// {"port":8080} and {"port":"8080"} both give 8080.
std::optional<uint16_t> PortFromLine(const std::string& line) {
    auto fields = ParseFlatJson(line);
    if (!fields) {
        return std::nullopt;
    }
    auto it = fields->find("port");
    if (it == fields->end() || it->second.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(it->second.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// Encodes in one to three UTF-8 bytes, enough because callers pass only values from four hex
// digits, at most 0xFFFF; for example 0xE9 gives the bytes C3 A9.
void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

NodePeer::NodePeer(const std::string& script, const std::vector<std::string>& args,
                   std::chrono::milliseconds startTimeout)
    : NodePeer(Command{[&] {
                   std::vector<std::string> argv = {"node", script};
                   argv.insert(argv.end(), args.begin(), args.end());
                   return argv;
               }()},
               startTimeout) {}

NodePeer::NodePeer(Command command, std::chrono::milliseconds startTimeout) {
    // The script name serves only failure messages; a one-element command uses its program name
    // instead.
    const std::string script = command.argv.size() > 1 ? command.argv[1] : command.argv.at(0);
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the spawned program; dup2 clears the flag on its
    // targets, so only the new stdin and stdout reach the child.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        CloseFd(toChild[0]);
        CloseFd(toChild[1]);
        return;
    }

    std::vector<std::string>& argvText = command.argv;
    std::vector<char*> argv;
    for (auto& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    int rc = posix_spawnp(&pid_, argvText[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once; otherwise its own copy of the stdout write end
    // would keep the reader from ever seeing EOF.
    CloseFd(toChild[0]);
    CloseFd(fromChild[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argvText[0] << " " << script << ": "
                      << std::strerror(rc);
        pid_ = -1;
        CloseFd(toChild[1]);
        CloseFd(fromChild[0]);
        return;
    }
    // The write end is kept so that Stop can close it and give the child end of input.
    stdinFd_ = toChild[1];
    reader_ = std::thread([this, fd = fromChild[0]] { ReadLoop(fd); });

    std::unique_lock lock(mutex_);
    // Waits at most startTimeout for the reader to store the first line or see EOF; the predicate
    // is checked under mutex_ before waiting, so a line that arrived earlier is not missed.
    changed_.wait_for(lock, startTimeout, [this] { return portLine_.has_value() || eof_; });
    if (!portLine_) {
        ADD_FAILURE() << "peer " << script << (eof_ ? " exited" : " stayed silent")
                      << " before printing its port";
        // On failure the child is left running, and the destructor's Stop sends it SIGTERM and
        // reaps it.
        return;
    }
    if (auto port = PortFromLine(*portLine_)) {
        port_ = *port;
    } else {
        ADD_FAILURE() << "peer " << script << " printed no port: " << *portLine_;
    }
}

NodePeer::~NodePeer() {
    Stop();
}

void NodePeer::Stop() {
    // Stop can run more than once: stdinFd_ and pid_ become -1, and a joined thread is no longer
    // joinable.
    CloseFd(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Retries waitpid when a signal interrupts it, so an interrupted wait does not leave the
        // child unreaped.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // The child is gone, so its stdout reaches EOF and the reader returns.
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Reads until EOF or an error and splits on newline: the first complete line becomes portLine_ and
// later ones go to lines_, each stored under mutex_ with a notify. Bytes after the last newline
// are dropped at EOF.
void NodePeer::ReadLoop(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t newline;
        // One read may hold several lines or part of one, so pending carries the remainder between
        // reads.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            std::lock_guard lock(mutex_);
            if (!portLine_) {
                portLine_ = std::move(line);
            } else {
                lines_.push_back(std::move(line));
            }
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // eof_ lets the constructor and WaitForLine stop waiting once no more lines can come.
    eof_ = true;
    changed_.notify_all();
}

// Scans lines_ from the start, including lines that arrived before the call, and returns the first
// one the predicate accepts; checked persists across wakeups, so each line is tested once. Returns
// nullopt on timeout, or at EOF with no match. The predicate runs while mutex_ is held.
std::optional<std::string> NodePeer::WaitForLine(
    const std::function<bool(const std::string&)>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    size_t checked = 0;
    changed_.wait_for(lock, timeout, [&] {
        for (; checked < lines_.size(); ++checked) {
            if (predicate(lines_[checked])) {
                found = lines_[checked];
                return true;
            }
        }
        return eof_;
    });
    return found;
}

std::vector<std::string> NodePeer::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Copies lines from index first onward, or nothing when first is at or past the end; passing an
// earlier LineCount gives only newer lines.
std::vector<std::string> NodePeer::LinesFrom(size_t first) const {
    std::lock_guard lock(mutex_);
    if (first >= lines_.size()) {
        return {};
    }
    return std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                                    lines_.end());
}

size_t NodePeer::LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

// Parses one line holding a single flat object: string keys, and values that are strings or bare
// tokens kept as raw text, with no nesting. Spaces, tabs and carriage returns may surround tokens,
// a repeated key keeps its last value, and {} gives an empty map.
std::optional<std::map<std::string, std::string>> ParseFlatJson(std::string_view line) {
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) {
            ++pos;
        }
    };
    auto readString = [&]() -> std::optional<std::string> {
        if (pos >= line.size() || line[pos] != '"') {
            return std::nullopt;
        }
        ++pos;
        std::string out;
        while (pos < line.size() && line[pos] != '"') {
            char c = line[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= line.size()) {
                return std::nullopt;
            }
            char e = line[pos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (pos + 4 > line.size()) {
                        return std::nullopt;
                    }
                    unsigned codePoint = 0;
                    for (int i = 0; i < 4; ++i) {
                        char h = line[pos++];
                        codePoint <<= 4;
                        if (h >= '0' && h <= '9') {
                            codePoint |= static_cast<unsigned>(h - '0');
                        } else if (h >= 'a' && h <= 'f') {
                            codePoint |= static_cast<unsigned>(h - 'a' + 10);
                        } else if (h >= 'A' && h <= 'F') {
                            codePoint |= static_cast<unsigned>(h - 'A' + 10);
                        } else {
                            return std::nullopt;
                        }
                    }
                    AppendUtf8(out, codePoint);
                    break;
                }
                default: return std::nullopt;
            }
        }
        // Reaching the end of the line without a closing quote fails the whole parse.
        if (pos >= line.size()) {
            return std::nullopt;
        }
        ++pos;  // the closing quote
        return out;
    };

    skipSpace();
    if (pos >= line.size() || line[pos] != '{') {
        return std::nullopt;
    }
    ++pos;
    skipSpace();
    if (pos < line.size() && line[pos] == '}') {
        ++pos;
    } else {
        for (;;) {
            skipSpace();
            auto key = readString();
            if (!key) {
                return std::nullopt;
            }
            skipSpace();
            if (pos >= line.size() || line[pos] != ':') {
                return std::nullopt;
            }
            ++pos;
            skipSpace();
            std::string value;
            if (pos < line.size() && line[pos] == '"') {
                auto text = readString();
                if (!text) {
                    return std::nullopt;
                }
                value = std::move(*text);
            } else {
                size_t start = pos;
                // A bare value runs up to a comma, closing brace or space, so {"a": 1 , "b": 2} is
                // accepted but {"a": 1 2} fails at the 2.
                while (pos < line.size() && line[pos] != ',' && line[pos] != '}' &&
                       line[pos] != ' ') {
                    if (line[pos] == '{' || line[pos] == '[' || line[pos] == '"') {
                        return std::nullopt;  // nested values are not part of the format
                    }
                    ++pos;
                }
                value = std::string(line.substr(start, pos - start));
                if (value.empty()) {
                    return std::nullopt;
                }
            }
            fields[*key] = std::move(value);
            skipSpace();
            if (pos < line.size() && line[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < line.size() && line[pos] == '}') {
                ++pos;
                break;
            }
            return std::nullopt;
        }
    }
    skipSpace();
    // Text after the closing brace, other than skipped whitespace, rejects the whole line.
    if (pos != line.size()) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace msgrelay::testing
