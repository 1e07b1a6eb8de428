// A tiny CIMD2 SMSC for the session tests: the far end of a loopback TCP connection that reads
// and writes CIMD2 frames with its own few lines of framing, independent of the library's
// codec. The test thread plays it step by step while the library runs on another thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace msgrelay::tellink::testing {

// A received frame: operation code, packet number and parameters by code.
struct SmscFrame {
    int op = -1;
    int packet = -1;
    std::map<int, std::string> params;
    bool hasChecksum = false;
    std::string Param(int code) const {
        const auto it = params.find(code);
        return it == params.end() ? "<absent>" : it->second;
    }
};

using Params = std::vector<std::pair<int, std::string>>;

class TinySmsc {
public:
    TinySmsc() {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        gatewayFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(gatewayFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        smscFd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
    }
    ~TinySmsc() {
        CloseSmscSide();
        close(gatewayFd_);
    }
    TinySmsc(const TinySmsc&) = delete;
    TinySmsc& operator=(const TinySmsc&) = delete;

    int gatewayFd() const { return gatewayFd_; }

    void CloseSmscSide() {
        if (smscFd_ >= 0) {
            close(smscFd_);
            smscFd_ = -1;
        }
    }

    // STX "OO:NNN" TAB, "PPP:value" TAB each, the checksum over STX..last TAB, ETX.
    static std::string Frame(int op, int packet, const Params& params) {
        char head[16];
        std::snprintf(head, sizeof head, "\x02%02d:%03d\t", op, packet);
        std::string frame = head;
        for (const auto& [code, value] : params) {
            char text[8];
            std::snprintf(text, sizeof text, "%03d:", code);
            frame += text + value + "\t";
        }
        unsigned sum = 0;
        for (unsigned char c : frame) {
            sum += c;
        }
        char checksum[4];
        std::snprintf(checksum, sizeof checksum, "%02X", sum % 256);
        return frame + checksum + "\x03";
    }

    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(send(smscFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Send(int op, int packet, const Params& params = {}) { SendRaw(Frame(op, packet, params)); }
    // The response to `to` (operation + 50, same packet number).
    void Respond(const SmscFrame& to, const Params& params = {}) {
        Send(to.op + 50, to.packet, params);
    }

    // The next frame from the gateway; nullopt when none arrives within `timeout` (or the
    // gateway closed). The checksum is verified here as well.
    std::optional<SmscFrame> Read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t stx = buffer_.find('\x02');
            const size_t etx = stx == std::string::npos ? stx : buffer_.find('\x03', stx);
            if (etx != std::string::npos) {
                const std::string frame = buffer_.substr(stx, etx - stx);  // STX .. before ETX
                buffer_.erase(0, etx + 1);
                return Parse(frame);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd entry{smscFd_, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left)) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t n = recv(smscFd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    static SmscFrame Parse(const std::string& frame) {
        SmscFrame parsed;
        EXPECT_GE(frame.size(), 8u) << frame;
        parsed.op = std::stoi(frame.substr(1, 2));
        parsed.packet = std::stoi(frame.substr(4, 3));
        const size_t lastTab = frame.rfind('\t');
        unsigned sum = 0;
        for (size_t i = 0; i <= lastTab; ++i) {
            sum += static_cast<unsigned char>(frame[i]);
        }
        char checksum[4];
        std::snprintf(checksum, sizeof checksum, "%02X", sum % 256);
        parsed.hasChecksum = frame.substr(lastTab + 1) == checksum;
        EXPECT_TRUE(parsed.hasChecksum) << frame;
        size_t at = 8;
        while (at < lastTab) {
            const size_t tab = frame.find('\t', at);
            const std::string item = frame.substr(at, tab - at);
            parsed.params[std::stoi(item.substr(0, 3))] = item.substr(4);
            at = tab + 1;
        }
        return parsed;
    }

    int smscFd_ = -1;
    int gatewayFd_ = -1;
    std::string buffer_;
};

}  // namespace msgrelay::tellink::testing
