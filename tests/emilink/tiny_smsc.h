// A tiny SMSC for the session tests: the far end of a loopback TCP connection that reads and
// writes UCP frames with its own few lines of framing, independent of the library's codec.
// The test thread plays it step by step while the library runs on another thread.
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
#include <vector>

namespace msgrelay::emilink::testing {

// A received frame split at "/": TRN, LEN, O/R, OT, the fields, and the checksum last.
struct SmscFrame {
    std::vector<std::string> parts;
    int Trn() const { return std::stoi(parts.at(0)); }
    char Kind() const { return parts.at(2).at(0); }
    int Ot() const { return std::stoi(parts.at(3)); }
    // Field i (0-based) after the header.
    const std::string& Field(size_t i) const { return parts.at(4 + i); }
    size_t FieldCount() const { return parts.size() - 5; }
};

// The 5x layout's field names in order, for building 52 and 53 operations by name.
inline const std::vector<std::string> kFiveFields = {
    "AdC", "OAdC", "AC",   "NRq",  "NAdC", "NT",   "NPID",  "LRq",   "LRAd", "LPID", "DD",
    "DDT", "VP",   "RPID", "SCTS", "Dst",  "Rsn",  "DSCTS", "MT",    "NB",   "Msg",  "MMS",
    "PR",  "DCs",  "MCLs", "RPI",  "CPg",  "RPLy", "OTOA",  "HPLMN", "XSer", "RES4", "RES5"};

inline std::vector<std::string> FiveFields(const std::map<std::string, std::string>& values) {
    std::vector<std::string> fields;
    for (const std::string& name : kFiveFields) {
        const auto it = values.find(name);
        fields.push_back(it == values.end() ? "" : it->second);
    }
    return fields;
}

// The position of a 5x field in SmscFrame::Field.
inline size_t FiveIndex(const std::string& name) {
    for (size_t i = 0; i < kFiveFields.size(); ++i) {
        if (kFiveFields[i] == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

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

    // "TT/LLLLL/K/OT/" + fields each with "/" + checksum, between STX and ETX.
    static std::string Frame(int trn, char kind, int ot, const std::vector<std::string>& fields) {
        std::string rest;
        for (const std::string& field : fields) {
            rest += field + "/";
        }
        char header[32];
        std::snprintf(header, sizeof header, "%02d/%05zu/%c/%02d/", trn, 14 + rest.size() + 2, kind,
                      ot);
        std::string body = header + rest;
        unsigned sum = 0;
        for (unsigned char c : body) {
            sum += c;
        }
        char checksum[4];
        std::snprintf(checksum, sizeof checksum, "%02X", sum % 256);
        return "\x02" + body + checksum + "\x03";
    }

    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(send(smscFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Send(int trn, char kind, int ot, const std::vector<std::string>& fields) {
        SendRaw(Frame(trn, kind, ot, fields));
    }
    void Ack(const SmscFrame& to, const std::string& sm) {
        if (to.Ot() >= 50 && to.Ot() < 60) {
            Send(to.Trn(), 'R', to.Ot(), {"A", "", sm});
        } else {
            Send(to.Trn(), 'R', to.Ot(), {"A", sm});
        }
    }
    void Nack(const SmscFrame& to, const std::string& ec, const std::string& sm) {
        Send(to.Trn(), 'R', to.Ot(), {"N", ec, sm});
    }

    // The next frame from the gateway; nullopt when none arrives within `timeout` (or the
    // gateway closed). The checksum is verified here as well.
    std::optional<SmscFrame> Read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t stx = buffer_.find('\x02');
            const size_t etx = stx == std::string::npos ? stx : buffer_.find('\x03', stx);
            if (etx != std::string::npos) {
                const std::string body = buffer_.substr(stx + 1, etx - stx - 1);
                buffer_.erase(0, etx + 1);
                SmscFrame frame;
                size_t at = 0;
                for (size_t slash; (slash = body.find('/', at)) != std::string::npos;
                     at = slash + 1) {
                    frame.parts.push_back(body.substr(at, slash - at));
                }
                frame.parts.push_back(body.substr(at));
                unsigned sum = 0;
                for (size_t i = 0; i + 2 < body.size(); ++i) {
                    sum += static_cast<unsigned char>(body[i]);
                }
                char checksum[4];
                std::snprintf(checksum, sizeof checksum, "%02X", sum % 256);
                EXPECT_EQ(frame.parts.back(), checksum) << body;
                EXPECT_EQ(std::stoul(frame.parts.at(1)), body.size()) << body;
                return frame;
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
    int smscFd_ = -1;
    int gatewayFd_ = -1;
    std::string buffer_;
};

}  // namespace msgrelay::emilink::testing
