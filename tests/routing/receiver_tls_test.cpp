// The receiver link over TLS: the SMSC's certificate is checked unless the route turns that off
// with TLSVerifyPeer=No. The SMSC here is a loopback TLS server with a self-signed certificate
// that reads the bind and refuses it, which tells a finished handshake from a failed one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "platform/unique_fd.h"
#include "routing/receiver_test_support.h"
#include "routing/smpp_api.h"
#include "routing/smpp_link.h"
#include "routing/smpp_receiver.h"
#include "store/route_status.h"
#include "support/test_support.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::routing {
namespace {

using receiver_test::InstallPdulink;
using testing::GatewayHome;
using testing::WaitFor;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Accepts one connection, runs the TLS handshake and answers the first PDU (the bind) with
// ESME_RINVPASWD.
class RefusingTlsSmsc {
public:
    RefusingTlsSmsc() {
        listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_.Get(), 4) != 0 ||
            getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RefusingTlsSmsc() {
        done_ = true;
        thread_.join();
    }

    uint16_t Port() const { return port_; }
    std::atomic<bool> handshakeDone{false};
    std::atomic<uint32_t> firstCommandId{0};

private:
    void Serve() {
        pollfd p{listener_.Get(), POLLIN, 0};
        while (!done_ && poll(&p, 1, 50) == 0) {
        }
        if (done_) {
            return;
        }
        platform::UniqueFd fd(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        char error[512] = "";
        SslSession* session = sslAcceptSession(fd.Get(), error, sizeof error);
        if (session == nullptr) {
            return;
        }
        handshakeDone = true;
        uint8_t header[16];
        size_t got = 0;
        while (got < sizeof header) {
            const int n = sslRecv(session, header + got, static_cast<int>(sizeof header - got));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (got == sizeof header) {
            firstCommandId = Be32(header + 4);
            uint8_t response[16];
            PutBe32(response, 16);
            PutBe32(response + 4, Be32(header + 4) | 0x80000000u);
            PutBe32(response + 8, 0x0E);
            PutBe32(response + 12, Be32(header + 12));
            sslSend(session, response, sizeof response);
        }
        sslFreeSession(session);
    }

    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// tlsshim as the gateway hands it to the route threads.
RouteTlsApi LinkedTls() {
    return {&sslInitSession, &sslFreeSession};
}

TEST(ReceiverTlsTest, TheSmscCertificateIsCheckedUnlessTheRouteTurnsItOff) {
    struct Case {
        const char* routeKeys;
        bool handshake;
        const char* statusPrefix;
    };
    const Case cases[] = {
        {"", false, "SMPP Failure -- Unable to negotiate SSL/TLS connection with SMPP server at "},
        {"TLSVerifyPeer=No\r\n", true,
         "SMPP Failure -- Unable to login to SMPP server with specified parameters:  ERROR: "
         "Invalid Password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routeKeys);
        RefusingTlsSmsc smsc;
        ASSERT_NE(smsc.Port(), 0);
        const std::string routeId = "SMPP - 127.0.0.1:" + std::to_string(smsc.Port());
        GatewayHome home("[SMSGW]\r\nModem1=" + routeId + "\r\n[" + routeId +
                         "]\r\nUseSSL=Yes\r\nUserName=msgrelay\r\nPassword=x\r\n"
                         "InitRetryDelay=60\r\n" +
                         c.routeKeys);
        char error[512] = "";
        ASSERT_NE(sslGenerateCertificate("localhost", 2, error, sizeof error), 0) << error;
        InstallPdulink();
        ASSERT_NE(sslInitLib(), 0);
        SetRouteTlsProvider(&LinkedTls);

        StartSmppReceiverThread(routeId, 1);
        EXPECT_TRUE(
            WaitFor([&] { return !GetRouteError(routeId).empty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(GetRouteError(routeId).rfind(c.statusPrefix, 0), 0u) << GetRouteError(routeId);
        EXPECT_EQ(smsc.handshakeDone.load(), c.handshake);
        if (c.handshake) {
            EXPECT_EQ(smsc.firstCommandId.load(), 0x00000001u);  // bind_receiver
        }
        EXPECT_TRUE(StopSmppReceiverThread(routeId, 1));
        // A stopped receiver has said it ended; its thread may still be on its way out. Join it
        // before the next test (and before the process exits with it unjoined).
        WaitForWorkers(10);
    }
    SetRouteTlsProvider(nullptr);
}

}  // namespace
}  // namespace msgrelay::routing
