// Shared pieces of the web server's end-to-end tests: a gateway whose web server listens on a
// free loopback port and serves the menu files of its data directory, raw socket clients (bound
// to a chosen loopback address when a test needs another peer address) and curl.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "e2e/cli_process.h"
#include "e2e/gateway_process.h"
#include "platform/unique_fd.h"
#include "support/test_support.h"

namespace msgrelay::testing {

// One client connection to the gateway's web server.
class RawClient {
public:
    // With `waitForConnect` false the handshake is left to the kernel: a server that does not
    // accept cannot hold the test in connect.
    RawClient(unsigned port, const std::string& from = "127.0.0.1", bool waitForConnect = true) {
        fd_.Reset(
            socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (waitForConnect ? 0 : SOCK_NONBLOCK), 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 ||
                     (!waitForConnect && errno == EINPROGRESS);
        EXPECT_TRUE(connected_) << "connect from " << from << " to " << port;
        if (!waitForConnect) {
            fcntl(fd_.Get(), F_SETFL, fcntl(fd_.Get(), F_GETFL) & ~O_NONBLOCK);
        }
    }

    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent =
                send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    // Reads until `done(received)` holds, the server closes, or `timeout`. `closed` tells
    // whether the server closed its side.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done(received_) && !closed_ && std::chrono::steady_clock::now() < until) {
            pollfd entry{fd_.Get(), POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char block[65536];
            const ssize_t got = recv(fd_.Get(), block, sizeof block, 0);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            received_.append(block, static_cast<size_t>(got));
        }
        return received_;
    }
    // Reads until `count` whole responses (status line, header, Content-Length body) arrived.
    std::string ReadResponses(size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return ReadUntil([count](const std::string& text) { return CountResponses(text) >= count; },
                         timeout);
    }
    // Reads until the server closes the connection.
    std::string ReadToClose(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return ReadUntil([](const std::string&) { return false; }, timeout);
    }
    // Takes what has arrived, without waiting; the text received so far.
    const std::string& ReadAvailable() {
        char block[65536];
        while (!closed_) {
            const ssize_t got = recv(fd_.Get(), block, sizeof block, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            }
            if (got <= 0) {
                closed_ = true;
                break;
            }
            received_.append(block, static_cast<size_t>(got));
        }
        return received_;
    }
    bool Closed() const { return closed_; }
    bool Connected() const { return connected_; }

    static size_t CountResponses(const std::string& text) {
        size_t count = 0;
        size_t at = 0;
        for (;;) {
            const size_t end = text.find("\r\n\r\n", at);
            if (end == std::string::npos) {
                return count;
            }
            size_t length = 0;
            const size_t field = text.find("Content-Length: ", at);
            if (field != std::string::npos && field < end) {
                length = std::stoul(text.substr(field + 16));
            }
            if (text.size() < end + 4 + length) {
                return count;
            }
            ++count;
            at = end + 4 + length;
        }
    }

private:
    platform::UniqueFd fd_;
    std::string received_;
    bool connected_ = false;
    bool closed_ = false;
};

class HttpGatewayTest : public ::testing::Test {
protected:
    // SMSGW.INI with the web server on a free loopback port, the menu in html/ of the data
    // directory and `keys` (CR LF lines) added to [SMSGW]; `sections` after it. `msgrelay check`
    // must find nothing in it unless `checkClean` is false.
    void WriteIni(const std::string& keys = "", const std::string& sections = "",
                  bool checkClean = true) {
        port_ = FreeLoopbackPort();
        const std::string text =
            "[SMSGW]\r\nDebug=Yes\r\nIPAddress=127.0.0.1\r\nWebMenuDir=html\r\n"
            "WebPort=" +
            std::to_string(port_) + "\r\n" + keys + sections;
        WriteFile(home_ / "SMSGW.INI", text);
        std::filesystem::permissions(home_ / "SMSGW.INI", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        if (checkClean) {
            ExpectCleanCheck(home_.Path());
        }
    }
    // Starts the gateway (with the soft descriptor limit `descriptorLimit` when not 0) and waits
    // for its web listener, and for `readyText` when given.
    void StartGateway(const std::string& readyText = "", unsigned long descriptorLimit = 0) {
        gateway_ = std::make_unique<GatewayProcess>(home_.Path());
        if (descriptorLimit != 0) {
            gateway_->SetDescriptorLimit(descriptorLimit);
        }
        gateway_->Start();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << gateway_->Output();
        if (!readyText.empty()) {
            ASSERT_TRUE(gateway_->WaitForOutput(readyText)) << gateway_->Output();
        }
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // curl with `args`; its output is the response (with -i) or the body.
    static CliResult Curl(std::vector<std::string> args) {
        CliRun run;
        run.binary = "/usr/bin/curl";
        args.insert(args.begin(), {"-s", "--max-time", "30"});
        run.args = std::move(args);
        run.timeout = std::chrono::seconds(40);
        return RunCli(run);
    }
    // The HTTP status curl saw.
    static std::string CurlStatus(std::vector<std::string> args) {
        args.insert(args.end(), {"-o", "/dev/null", "-w", "%{http_code}"});
        return Curl(std::move(args)).out;
    }
    std::string DebugLog() const { return ReadFile(home_ / "SMSDEBUG.LOG").value_or(""); }
    // The gateway's resident memory at its peak so far, in KiB.
    long PeakRssKiB() const {
        std::ifstream status("/proc/" + std::to_string(gateway_->Pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return -1;
    }
    void TearDown() override {
        if (gateway_) {
            gateway_->Signal(SIGTERM);
            const auto status = gateway_->WaitExit(std::chrono::seconds(30));
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << gateway_->Output();
        }
    }

    TempDir home_;
    unsigned port_ = 0;
    std::unique_ptr<GatewayProcess> gateway_;
};

}  // namespace msgrelay::testing
