// The link layer over TLS: libtlsshim.so loaded beside the program, a TLS session on each end of
// a socket pair, and the reader and SendData going through the session. The peer plays the SMSC
// as the TLS server with a certificate made for the test.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "session_peer.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/reader.h"
#include "smpp/tls_loader.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::SocketPair;

constexpr unsigned kNoVerify = 0x1;  // SSL_SESSION_NO_VERIFY

// One whole PDU read through the peer's session; nullopt when the session ends.
std::optional<Bytes> ReadTlsPdu(const TlsApi& tls, SslSession* session) {
    Bytes pdu;
    size_t need = 4;
    while (pdu.size() < need) {
        uint8_t buffer[kMaxPduSize];
        const int n = tls.sslRecv(session, buffer, static_cast<int>(need - pdu.size()));
        if (n <= 0) {
            return std::nullopt;
        }
        pdu.insert(pdu.end(), buffer, buffer + n);
        if (pdu.size() == 4) {
            need = (size_t{pdu[0]} << 24) | (size_t{pdu[1]} << 16) | (size_t{pdu[2]} << 8) | pdu[3];
        }
    }
    return pdu;
}

TEST(TlsLinkTest, ReaderAndSendDataGoThroughTheSession) {
    testing::TempDir home;
    testing::ScopedEnv homeEnv("MSGRELAY_HOME", home.Path());
    testing::WriteFile(home / "SMSGW.INI", "[SMSGW]\r\nDebug=No\r\n");
    const TlsApi* tls = LoadedTls();
    ASSERT_NE(tls, nullptr) << "libtlsshim.so beside the test program did not load";
    char error[512] = "";
    ASSERT_NE(tls->sslGenerateCertificate("localhost", 2, error, sizeof error), 0) << error;

    SocketPair pair;
    SslSession* smsc = nullptr;
    std::thread handshake([&] { smsc = tls->sslAcceptSession(pair.peer(), error, sizeof error); });
    char diagnostic[512] = "";
    SslSession* ours =
        tls->sslInitSession(pair.lib(), "", kNoVerify, diagnostic, sizeof diagnostic);
    handshake.join();
    ASSERT_NE(ours, nullptr) << diagnostic;
    ASSERT_NE(smsc, nullptr) << error;
    const Link link{pair.lib(), ours};
    ASSERT_TRUE(UsesTls(link));

    // Right after the handshake the SMSC's session tickets wait on our blocking socket: records
    // without application data. A zero-timeout pass (as before every bind) must return rather
    // than wait for data the SMSC will not send before it sees our bind.
    std::atomic<bool> returned{false};
    std::thread pending([&] {
        std::vector<uint8_t> scratch;
        WaitForResponseSMPP(link, "", {}, scratch, 0, ReaderMode::kClient, "", nullptr);
        returned = true;
    });
    const bool inTime = testing::WaitFor([&] { return returned.load(); });
    if (!inTime) {
        shutdown(pair.peer(), SHUT_RDWR);  // frees the blocked read so the test can end
    }
    pending.join();
    ASSERT_TRUE(inTime) << "a zero-timeout pass blocked on a record without application data";

    // The SMSC's enquire_link and the awaited response in one TLS write.
    Pdu response;
    response.header = {0, command::kSubmitSmResp, 0, 5};
    response.message_id = "tls-id";
    Bytes stream = EncodeHeaderOnly(command::kEnquireLink, 0, 4);
    const Bytes responseBytes = Encode(response).bytes;
    stream.insert(stream.end(), responseBytes.begin(), responseBytes.end());
    ASSERT_EQ(tls->sslSend(smsc, stream.data(), static_cast<int>(stream.size())),
              static_cast<int>(stream.size()));

    std::vector<uint8_t> received;
    int linkError = 0;
    ASSERT_EQ(WaitForResponseSMPP(link, "", {command::kSubmitSm, 5}, received, 10,
                                  ReaderMode::kClient, "", &linkError),
              1);
    EXPECT_EQ(received, responseBytes);
    EXPECT_EQ(linkError, 0);
    EXPECT_EQ(ReadTlsPdu(*tls, smsc), EncodeHeaderOnly(command::kEnquireLinkResp, 0, 4));

    // Two responses in one TLS record: the receive that takes the record holds the second
    // for the next call.
    const auto submitResponse = [](uint32_t sequence, const char* messageId) {
        Pdu pdu;
        pdu.header = {0, command::kSubmitSmResp, 0, sequence};
        pdu.message_id = messageId;
        return Encode(pdu).bytes;
    };
    const Bytes first = submitResponse(7, "r7");
    const Bytes second = submitResponse(8, "r8");
    const Bytes record = testpeer::Concat({first, second});
    ASSERT_EQ(tls->sslSend(smsc, record.data(), static_cast<int>(record.size())),
              static_cast<int>(record.size()));
    ASSERT_EQ(WaitForResponseSMPP(link, "", {command::kSubmitSm, 7}, received, 10,
                                  ReaderMode::kClient, "", &linkError),
              1);
    EXPECT_EQ(received, first);
    EXPECT_TRUE(CheckLinkStatus(link));
    ASSERT_EQ(WaitForResponseSMPP(link, "", {command::kSubmitSm, 8}, received, 0,
                                  ReaderMode::kClient, "", &linkError),
              1);
    EXPECT_EQ(received, second);
    EXPECT_EQ(linkError, 0);

    const Bytes unbind = EncodeHeaderOnly(command::kUnbind, 0, 6);
    EXPECT_EQ(SendData(link, unbind), static_cast<int>(unbind.size()));
    EXPECT_EQ(ReadTlsPdu(*tls, smsc), unbind);
    EXPECT_TRUE(CheckLinkStatus(link));

    tls->sslFreeSession(ours);
    tls->sslFreeSession(smsc);
}

}  // namespace
}  // namespace msgrelay::smpp
