// What clients that take resources without sending anything useful can do to the gateway: idle
// connections under a low descriptor limit, slow request bodies, a burst of handshakes, and the
// line an operator gets when submissions are refused because the queue cannot be written.
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "e2e/http_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// Connections that connect and then say nothing.
std::vector<std::unique_ptr<RawClient>> IdleClients(unsigned port, size_t count,
                                                    const std::string& from = "127.0.0.1") {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port, from, false));
    }
    return clients;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class HttpLimitsTest : public HttpGatewayTest {
protected:
    void SetUp() override {
        WriteFile(home_ / "html/default.htm", "menu");
        // The test holds hundreds of connections itself.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The gateway's CPU time so far (user and system), in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(gateway_->Pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int n = 3; fields >> field; ++n) {
            if (n == 14) {
                utime = std::stol(field);
            } else if (n == 15) {
                stime = std::stol(field);
                break;
            }
        }
        return utime + stime;
    }
    std::string Status() const {
        return RunMsgrelay(home_.Path(), {"status"}, gateway_->InstanceName()).out;
    }
};

// Under a descriptor limit of 256, clients that open connections by the hundred and send nothing
// get as far as the caps: the listeners do not spin on a process out of descriptors, and a client
// from another address is still answered.
TEST_F(HttpLimitsTest, IdleConnectionsUnderALowDescriptorLimitLeaveOtherClientsServed) {
    const unsigned smppPort = FreeLoopbackPort();
    WriteIni("SMPPPort=" + std::to_string(smppPort) + "\r\n");
    StartGateway("ready", 256);
    ASSERT_TRUE(gateway_->WaitForOutput("listening for SMPP on port " + std::to_string(smppPort)))
        << gateway_->Output();

    const auto web = IdleClients(port_, 300);
    const auto smpp = IdleClients(smppPort, 300);
    // The next three seconds, while the caps refuse what is past them and the rest is held: the
    // listeners wake up for each connection (600 at most), not in a loop.
    const size_t acceptsBefore = CountOf(DebugLog(), "Before accept");
    const long ticksBefore = CpuTicks();
    std::this_thread::sleep_for(3s);
    const long ticks = CpuTicks() - ticksBefore;
    const size_t accepts = CountOf(DebugLog(), "Before accept") - acceptsBefore;
    EXPECT_LT(accepts, 1000u) << "the web listener woke up this often";
    EXPECT_LT(ticks, 100) << "CPU ticks the gateway used while connections were held";

    // The caps within 256 descriptors: the web server takes 16 connections per address before
    // login (of 64), the SMPP server 5 (of 21); the others are answered 503 or closed at once.
    const auto refused = [](const std::vector<std::unique_ptr<RawClient>>& clients) {
        size_t count = 0;
        for (const auto& client : clients) {
            client->ReadAvailable();
            count += client->Closed() ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(WaitFor([&] { return refused(web) == 300 - 16 && refused(smpp) == 300 - 5; }, 30s))
        << refused(web) << " " << refused(smpp) << "\n"
        << gateway_->Output();
    size_t busy = 0;
    for (const auto& client : web) {
        busy += client->ReadAvailable().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0;
    }
    EXPECT_EQ(busy, 300u - 16u);
    EXPECT_NE(DebugLog().find("Connection refused from 127.0.0.1"), std::string::npos);

    // A client from another loopback address is answered while all that is held.
    {
        RawClient other(port_, "127.0.0.2");
        ASSERT_TRUE(other.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        const std::string answer = other.ReadToClose();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    }

    // Status counts what each listener holds.
    std::string status;
    EXPECT_TRUE(WaitFor([&] {
        status = Status();
        return status.find("port " + std::to_string(port_) + ", web (WebPort): 16 connections") !=
                   std::string::npos &&
               status.find("port " + std::to_string(smppPort) +
                           ", SMPP (SMPPPort): 5 connections") != std::string::npos;
    })) << status;
    EXPECT_NE(status.find("threads: "), std::string::npos) << status;
}

// The per-address cap counts connections none of whose requests logged in: an application that
// keeps logged-in connections open is not held to it, an address that only connects is.
TEST_F(HttpLimitsTest, LoggedInConnectionsDoNotCountAgainstTheirAddress) {
    WriteIni("WebAuth=Yes\r\nWebMaxConnectionsPerAddress=2\r\n");
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "app", "--password", "pw", "--web"}).exitStatus,
        0);
    StartGateway("ready");
    const std::string login = "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic YXBwOnB3\r\n\r\n";
    RawClient first(port_, "127.0.0.5");
    RawClient second(port_, "127.0.0.5");
    {
        // Two connections that have not logged in: a third from the address is refused.
        RawClient third(port_, "127.0.0.5");
        EXPECT_EQ(third.ReadToClose().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    }
    ASSERT_TRUE(first.Send(login));
    EXPECT_EQ(first.ReadResponses(1).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The first logged in: the address may open another, and it is answered.
    RawClient fourth(port_, "127.0.0.5");
    ASSERT_TRUE(fourth.Send(login));
    EXPECT_EQ(fourth.ReadResponses(1).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_FALSE(fourth.Closed());
}

// A slow body takes memory only as it arrives, and all requests being read share one budget:
// past it a request is refused with 503 and its connection closed.
TEST_F(HttpLimitsTest, RequestsBeingReadShareOneMemoryBudget) {
    WriteIni("WebMaxRequestMemory=1000000\r\n");
    StartGateway();
    const std::string head =
        "POST /default.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 900000\r\n\r\n";
    RawClient first(port_);
    RawClient second(port_);
    ASSERT_TRUE(first.Send(head + std::string(600000, 'a')));
    ASSERT_TRUE(second.Send(head + std::string(600000, 'b')));
    // 1.2 MB cannot be held together: one of them is refused.
    RawClient* refused = nullptr;
    RawClient* kept = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (RawClient* client : {&first, &second}) {
            if (!client->ReadUntil([](const std::string& t) { return !t.empty(); }, 10ms).empty()) {
                refused = client;
                kept = client == &first ? &second : &first;
                return true;
            }
        }
        return false;
    })) << "neither request was refused";
    const std::string answer = refused->ReadToClose();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n", 0), 0u)
        << answer;
    EXPECT_TRUE(refused->Closed());
    // The other one completes its body and is answered.
    ASSERT_TRUE(kept->Send(std::string(300000, 'c')));
    EXPECT_EQ(RawClient::CountResponses(kept->ReadResponses(1)), 1u);
    EXPECT_NE(DebugLog().find("requests being read hold the maximum of 1000000 bytes"),
              std::string::npos);
}

// While the gateway does not accept for a moment, a burst of clients waits in the listen queue
// (as long as the system allows) instead of losing its handshakes.
TEST_F(HttpLimitsTest, ABurstOfClientsWaitsInTheListenQueue) {
    WriteIni();
    StartGateway("ready");
    gateway_->Signal(SIGSTOP);
    constexpr size_t kBurst = 300;
    std::vector<platform::UniqueFd> clients;
    for (size_t i = 0; i < kBurst; ++i) {
        platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port_));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server);
        clients.push_back(std::move(fd));
    }
    // A handshake the kernel completed for the listen queue makes the client writable.
    size_t connected = 0;
    WaitFor(
        [&] {
            connected = 0;
            for (const auto& fd : clients) {
                pollfd entry{fd.Get(), POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof error;
                if (poll(&entry, 1, 0) == 1 &&
                    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                    error == 0) {
                    ++connected;
                }
            }
            return connected == kBurst;
        },
        5s);
    gateway_->Signal(SIGCONT);
    EXPECT_EQ(connected, kBurst) << "handshakes completed while the gateway was stopped";
}

// A submission refused because its queue file cannot be written leaves a line, once a minute
// however many follow.
// An SMPP PDU: length, command id, status 0, sequence, body.
std::string SmppPdu(uint32_t commandId, uint32_t sequence, const std::string& body) {
    std::string pdu;
    for (const uint32_t field :
         {static_cast<uint32_t>(16 + body.size()), commandId, 0u, sequence}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            pdu.push_back(static_cast<char>((field >> shift) & 0xFF));
        }
    }
    return pdu + body;
}

// A submission refused because its queue file cannot be written leaves a line, once a minute
// however many follow, on both servers.
TEST_F(HttpLimitsTest, SubmissionsTheQueueCannotTakeAreLoggedOnceAMinute) {
    const unsigned smppPort = FreeLoopbackPort();
    WriteIni("SMPPPort=" + std::to_string(smppPort) + "\r\n");
    ASSERT_EQ(
        RunMsgrelay(home_.Path(), {"user", "add", "alice", "--smpp"}, {}, "secret\n").exitStatus,
        0);
    StartGateway("ready");
    // The queue directory becomes a file: every queue write fails as on a full disk.
    std::filesystem::remove_all(home_ / "Q");
    WriteFile(home_ / "Q", "not a directory");
    for (int i = 0; i < 3; ++i) {
        const CliResult result = Curl({"-i", Url("/?PhoneNumber=447700900123&Text=Hello")});
        EXPECT_EQ(result.out.find(" 200 OK\r\n"), std::string::npos) << result.out;
    }
    RawClient esme(smppPort);
    using namespace std::string_literals;
    ASSERT_TRUE(esme.Send(SmppPdu(0x00000002, 1, "alice\0secret\0\0\x34\0\0\0"s)));
    for (uint32_t sequence = 2; sequence < 5; ++sequence) {
        ASSERT_TRUE(esme.Send(SmppPdu(0x00000004, sequence,
                                      "\0\x01\x01"
                                      "447700900001\0\x01\x01"
                                      "447700900002\0\0\0\0\0\0\0\0\0\0\x02hi"s)));
    }
    // The bind's answer and three refusals (status not 0).
    esme.ReadUntil([](const std::string& text) { return text.size() >= 4 * 16; });
    const std::string log = [&] {
        std::string text;
        WaitFor([&] {
            text = DebugLog();
            return text.find(
                       "HTTP submission from 127.0.0.1 refused: its queue file could not "
                       "be written") != std::string::npos &&
                   text.find("SMPP submission refused: its queue file could not be written") !=
                       std::string::npos;
        });
        return text;
    }();
    EXPECT_EQ(CountOf(log, "HTTP submission from 127.0.0.1 refused: its queue file"), 1u) << log;
    EXPECT_EQ(CountOf(log, "SMPP submission refused: its queue file"), 1u) << log;
}

}  // namespace
}  // namespace msgrelay::testing
