// kill -9 of the gateway while a UCP or CIMD route sends queued messages to its SMSC and the SMSC
// delivers messages through the route's receive port. What must hold at each kill, with the
// gateway dead and nothing moving:
//   - every queued message was either answered positively by the SMSC or is still queued
//     (a message answered but not yet deleted may be queued still, and is sent again later);
//   - every message the gateway answered positively on the receive port is an inbound file
//     (waiting in SMS-IN or archived by the inbound threads).
// After the last restart the queue drains and every message has been answered at least once.
//
// The protocol comes as a type with the SMSC simulator and the protocol's own pieces:
//   using Smsc;                                         the simulator (e2e/ucp_smsc.h, ...)
//   static std::string Protocol();                      "UCP", "CIMD"
//   static std::string Login();                         the route's UserName and Password lines
//   static std::string SubmittedText(const Frame&);     the text of a submission
//   static std::string Deliver(unsigned n, const std::string& text);   a message to the port
//   static std::optional<bool> Answer(std::string& buffer);   cut from what the port sent back:
//                                                       nullopt until a whole answer is there,
//                                                       then whether it was positive
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/route_fixture.h"
#include "platform/unique_fd.h"

namespace msgrelay::testing {

// Every inbound file under `inboundDir` (SMS-IN/) read into one text: those waiting for the
// inbound threads and those the threads have archived since (ARCHIVE/<date>/, renamed, not
// rewritten).
inline std::string StoredInbound(const std::string& inboundDir) {
    std::string text;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(inboundDir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            text += ReadFile(it->path().string()).value_or("");
        }
    }
    return text;
}

// The SMSC's own connection to the receive port, sending one message at a time from its own
// thread and reconnecting whenever the gateway goes away, until stopped. A message not answered
// positively is sent again (on the next connection).
template <typename Protocol>
class ReceivePortSender {
public:
    explicit ReceivePortSender(unsigned port) : port_(port), thread_([this] { Run(); }) {}
    ~ReceivePortSender() {
        stop_ = true;
        thread_.join();
    }
    ReceivePortSender(const ReceivePortSender&) = delete;
    ReceivePortSender& operator=(const ReceivePortSender&) = delete;

    static std::string TextOf(unsigned n) {
        char text[32];
        std::snprintf(text, sizeof text, "inbound-%05u", n);
        return text;
    }
    // The numbers of the messages the gateway answered positively.
    std::set<unsigned> Accepted() const {
        std::lock_guard l(m_);
        return accepted_;
    }

private:
    void Run() {
        unsigned next = 0;
        while (!stop_) {
            platform::UniqueFd smsc(Connect());
            if (!smsc) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::string buffer;
            while (!stop_ && SendAll(smsc.Get(), Protocol::Deliver(next, TextOf(next)))) {
                const std::optional<bool> answer = ReadAnswer(smsc.Get(), buffer);
                if (!answer) {
                    break;  // the connection went with the gateway
                }
                if (*answer) {
                    std::lock_guard l(m_);
                    accepted_.insert(next++);
                }
            }
        }
    }
    // A connection to the port, or none while nothing listens there.
    platform::UniqueFd Connect() const {
        platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port_));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            return platform::UniqueFd();
        }
        return fd;
    }
    static bool SendAll(int fd, const std::string& bytes) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The next answer cut from `buffer` and what arrives on `fd`; nullopt when the connection
    // closed or stayed silent for ten seconds.
    static std::optional<bool> ReadAnswer(int fd, std::string& buffer) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (const std::optional<bool> answer = Protocol::Answer(buffer)) {
                return answer;
            }
            if (std::chrono::steady_clock::now() > until) {
                return std::nullopt;
            }
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char block[4096];
            const ssize_t got = recv(fd, block, sizeof block, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            buffer.append(block, static_cast<size_t>(got));
        }
    }

    const unsigned port_;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::set<unsigned> accepted_;  // guarded by m_
    std::thread thread_;
};

template <typename Protocol>
class SmscKillTest : public RouteFixture {
protected:
    static std::string TextOf(size_t i) {
        char text[32];
        std::snprintf(text, sizeof text, "kill-%05zu", i);
        return text;
    }
    static std::string NameOf(size_t i) {
        char name[32];
        std::snprintf(name, sizeof name, "K%07zu.req", i);
        return name;
    }
    std::set<std::string> AcknowledgedTexts() const {
        std::set<std::string> texts;
        for (const auto& frame : smsc_.Acknowledged()) {
            texts.insert(Protocol::SubmittedText(frame));
        }
        return texts;
    }
    // The first queued message that is neither queued nor acknowledged, and the first inbound
    // message acknowledged but not stored; "" when every one is accounted for.
    // `accepted` is taken before the files are read.
    std::string Unaccounted(size_t messages, const std::set<unsigned>& accepted) const {
        const std::set<std::string> acknowledged = AcknowledgedTexts();
        for (size_t i = 0; i < messages; ++i) {
            if (!Exists(home_ / ("Q/" + NameOf(i))) && acknowledged.count(TextOf(i)) == 0) {
                return NameOf(i) + " left the queue unacknowledged";
            }
        }
        const std::string stored = StoredInbound(home_ / "SMS-IN/");
        std::set<std::string> texts;
        const std::string prefix = ReceivePortSender<Protocol>::TextOf(0).substr(0, 8);
        for (size_t at = stored.find(prefix); at != std::string::npos;
             at = stored.find(prefix, at + 1)) {
            texts.insert(stored.substr(at, prefix.size() + 5));
        }
        for (const unsigned n : accepted) {
            if (texts.count(ReceivePortSender<Protocol>::TextOf(n)) == 0) {
                return ReceivePortSender<Protocol>::TextOf(n) + " was acknowledged, not stored";
            }
        }
        return "";
    }

    void Run() {
        constexpr size_t kMessages = 1500;
        constexpr unsigned kKills = 3;
        const std::string route =
            Protocol::Protocol() + " - 127.0.0.1:" + std::to_string(smsc_.Port());
        const unsigned receivePort = FreeLoopbackPort();
        WriteIni({route}, "[" + route + "]\r\n" + Protocol::Login() +
                              "Receive=Yes\r\nReceivePort=" + std::to_string(receivePort) + "\r\n");
        for (size_t i = 0; i < kMessages; ++i) {
            Queue(NameOf(i), "[SMS]\r\nPhoneNumber=4477" + std::to_string(10000000 + i) +
                                 "\r\nData=" + TextOf(i) + "\r\n");
        }
        StartGateway();
        auto inbound = std::make_unique<ReceivePortSender<Protocol>>(receivePort);
        for (unsigned kill = 1; kill <= kKills; ++kill) {
            // Killed with submissions and inbound messages both on their way.
            const size_t target = kill * kMessages / (kKills + 1);
            ASSERT_TRUE(WaitFor(
                [&] {
                    return smsc_.AcknowledgedCount() >= target &&
                           inbound->Accepted().size() >= kill * 10;
                },
                std::chrono::seconds(60)))
                << "run " << kill << ": " << smsc_.AcknowledgedCount() << " submissions, "
                << inbound->Accepted().size() << " inbound\n"
                << Diagnostics();
            gateway_->Signal(SIGKILL);
            const auto status = gateway_->WaitExit(std::chrono::seconds(10));
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
            EXPECT_EQ(Unaccounted(kMessages, inbound->Accepted()), "") << "after kill " << kill;
            StartGateway();
        }
        ASSERT_TRUE(WaitFor([&] { return platform::ListDirectory(home_ / "Q/", "*.req").empty(); },
                            std::chrono::seconds(120)))
            << Diagnostics();
        // The last run is stopped first, so that no file is on its way into the archive.
        const std::set<unsigned> accepted = inbound->Accepted();
        inbound.reset();
        gateway_->Signal(SIGTERM);
        const auto status = gateway_->WaitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
        gateway_.reset();
        EXPECT_EQ(Unaccounted(kMessages, accepted), "") << "after the last run";
        const std::set<std::string> acknowledged = AcknowledgedTexts();
        for (size_t i = 0; i < kMessages; ++i) {
            EXPECT_EQ(acknowledged.count(TextOf(i)), 1u) << TextOf(i);
        }
    }

    typename Protocol::Smsc smsc_;
};

}  // namespace msgrelay::testing
