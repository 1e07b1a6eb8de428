// The client calls: connecting to a loopback listener, the result texts, and bind, submit,
// enquire_link and unbind against a raw SMSC played by the test on a socket pair.
#include "smpp/client_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acctstore/acctstore.h"
#include "platform/unique_fd.h"
#include "session_peer.h"
#include "smpp/connect_host.h"
#include "smpp/connection_registry.h"
#include "smpp/error_text.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdulink.h"
#include "smpp/sequence_numbers.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::SocketPair;

// Route section used by the client tests. SetUp writes it with CommandTimeout=2, BindTON=255 and
// AddressRange=^44.
constexpr const char* kSection = "SMPP - test";

// A TCP listener on 127.0.0.1 at a free port.
struct Listener {
    // The socket is created in the member initialiser, before the constructor body binds it.
    platform::UniqueFd fd{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port = 0;

    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 from the zeroed address lets the kernel choose. EXPECT rather than ASSERT keeps
        // construction going; on failure `port` stays 0.
        EXPECT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd.Get(), 4), 0);
        EXPECT_EQ(getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
};

TEST(ConnectTest, HostTextForms) {
    EXPECT_EQ(StripHostSuffix("smsc.example#12"), "smsc.example");
    EXPECT_EQ(StripHostSuffix("10.0.0.1#3"), "10.0.0.1");
    // Only a "#" followed by one or more digits is removed, so "smsc#a1" and "smsc#" come back
    // unchanged.
    EXPECT_EQ(StripHostSuffix("smsc#a1"), "smsc#a1");  // not all digits after the "#"
    EXPECT_EQ(StripHostSuffix("smsc#"), "smsc#");
    for (const char* dotted : {"127.0.0.1", "10.1", "255.255.255.255", "0"}) {
        EXPECT_TRUE(IsDottedAddress(dotted)) << dotted;
    }
    for (const char* name : {"256.0.0.1", "1.2.3.4.5", "1..2", "1.2.", "localhost", "", "1234"}) {
        EXPECT_FALSE(IsDottedAddress(name)) << name;
    }
}

TEST(ConnectTest, ConnectsToLoopbackListenerByAddressAndName) {
    Listener listener;
    for (const char* host : {"127.0.0.1", "127.0.0.1#2", "localhost"}) {
        SCOPED_TRACE(host);
        platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(ClientConnect(fd.Get(), host, listener.port), 0);
        // Each connection is accepted at once, so the backlog of 4 never fills. It is closed at
        // the end of the iteration.
        platform::UniqueFd accepted(accept(listener.fd.Get(), nullptr, nullptr));
        EXPECT_TRUE(accepted.Valid());
    }
}

TEST(ConnectTest, ClosedPortFails) {
    int port = 0;
    {
        Listener gone;
        // The listener is closed when `gone` leaves this block, so a connect to its port is
        // refused and reported as PDULINK_NO_CONNECTION.
        port = gone.port;
    }  // closed: nothing listens there any more
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(ClientConnect(fd.Get(), "127.0.0.1", port), PDULINK_NO_CONNECTION);
}

TEST(ErrorTextTest, TableRowsAndProviderCodes) {
    // Codes with a table row get its fixed text, and 18 shows an unassigned row reads "Reserved".
    // Codes without a row are printed as the eight-digit hex of their 32-bit value: 0x400 gives
    // 0x00000400 and -4 gives 0xFFFFFFFC.
    const std::pair<int, const char*> rows[] = {
        {0, "Ok"},
        {1, "ERROR: Message Length is invalid - ESME_RINVMSGLEN (0x01)"},
        {13, "ERROR: Bind Failed - ESME_RBINDFAIL (0x0D)"},
        {18, "ERROR: Reserved 0x12"},
        {88,
         "ERROR: Throttling error (ESME has exceeded allowed message limits) - "
         "ESME_RTHROTTLED (0x58)"},
        {196, "ERROR: Invalid Optional Parameter Value - ESME_RINVOPTPARAMVAL (0xC4)"},
        {254, "ERROR: Delivery Failure (used for data_sm_resp) - ESME_RDELIVERYFAILURE (0xFE)"},
        {-1, "ERROR: Unable to connect to server"},
        {-2, "ERROR: TCP/IP Error sending data to server"},
        {-3, "ERROR: Timeout waiting for response from server or lost connection"},
        // codes between table rows are the provider's own
        {9, "ERROR: SMS Provider Specific Error Code 0x00000009"},
        {0x400, "ERROR: SMS Provider Specific Error Code 0x00000400"},
        {-4, "ERROR: SMS Provider Specific Error Code 0xFFFFFFFC"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_STREQ(ErrorText(code), text) << code;
    }
}

TEST(ErrorTextTest, ProviderTextsStayValidAcrossCallsAndThreads) {
    // Both pointers are taken before another thread formats 256 more provider codes. They must
    // still hold their own texts afterwards, so a text cannot live in one buffer shared by all
    // later calls.
    const char* first = ErrorText(0x1001);
    const char* second = ErrorText(0x1002);
    std::thread other([] {
        for (int code = 0x2000; code < 0x2100; ++code) {
            ErrorText(code);
        }
    });
    other.join();
    EXPECT_STREQ(first, "ERROR: SMS Provider Specific Error Code 0x00001001");
    EXPECT_STREQ(second, "ERROR: SMS Provider Specific Error Code 0x00001002");
}

// The SMSC side of one exchange: reads one request and answers it.
class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // [SMPP] supplies BindNPI=1, while the route section supplies its own TON, the address
        // range and a 2-unit CommandTimeout that the silent enquire_link must wait out.
        testing::WriteFile(home_ / "SMSGW.INI",
                           std::string("[SMSGW]\r\nDebug=No\r\n[SMPP]\r\nBindNPI=1\r\n[") +
                               kSection +
                               "]\r\nCommandTimeout=2\r\nBindTON=255\r\nAddressRange=^44\r\n");
    }
    // Clears the INI file name and the message-id stores ClientSubmit opened, so state from this
    // test's temporary home does not reach the next test.
    void TearDown() override {
        SMSIniSetFilename(nullptr);
        SMSCMessageIdCloseAll();
    }

    // Runs `call` while the SMSC answers the one request it reads with `answer(request)`.
    template <typename Call, typename Answer>
    int Exchange(Call call, Answer answer) {
        // The SMSC thread reads one PDU, using Read's default wait, while `call` runs on the test
        // thread. If `answer` returns nothing, no reply is written, which lets a test play a
        // silent SMSC.
        std::thread smsc([&] {
            const std::optional<Bytes> request = pair_.Read();
            if (request) {
                // Overwritten by every Exchange, so checks after a second exchange see only the
                // second request.
                request_ = Decode(*request);
                const std::optional<Bytes> reply = answer(request_.pdu.header);
                if (reply) {
                    pair_.Write(*reply);
                }
            }
        });
        const int result = call();
        // Joined before returning, so `request_` is final by the time the test inspects it.
        smsc.join();
        return result;
    }

    testing::TempDir home_;
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    SocketPair pair_;
    DecodeResult request_;
};

TEST_F(ClientSessionTest, BindRestartsSequencesAndReturnsTheSmscsStatus) {
    // Numbers taken before the bind do not carry over into the new session.
    ProcessSequenceNumbers().Next(ConnectionGeneration(pair_.lib()));
    ProcessSequenceNumbers().Next(ConnectionGeneration(pair_.lib()));
    const int result = Exchange(
        [&] {
            return ClientBind(pair_.link(), kSection, 0x34, command::kBindTransceiver, "esme",
                              "secret", "VMA");
        },
        [](const PduHeader& h) {
            // The response id and sequence are echoed with status 0, which ClientBind reports as
            // 0.
            return EncodeHeaderOnly(ResponseIdFor(h.command_id), 0, h.sequence_number);
        });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(request_.outcome, DecodeOutcome::kComplete);
    const Pdu& bind = request_.pdu;
    EXPECT_EQ(bind.header.command_id, command::kBindTransceiver);
    EXPECT_EQ(bind.header.sequence_number, 1u);
    EXPECT_EQ(bind.system_id, "esme");
    EXPECT_EQ(bind.password, "secret");
    EXPECT_EQ(bind.system_type, "VMA");
    EXPECT_EQ(bind.interface_version, 0x34);
    EXPECT_EQ(bind.addr_ton, 0);  // 255 in the route stands for 0
    EXPECT_EQ(bind.addr_npi, 1);  // from [SMPP] when the route has none
    EXPECT_EQ(bind.address_range, "^44");

    const int refused = Exchange(
        [&] {
            return ClientBind(pair_.link(), kSection, 0x34, command::kBindTransmitter, "esme",
                              "wrong", "");
        },
        [](const PduHeader& h) {
            // A generic_nack carrying ESME_RINVPASWD: ClientBind returns that status unchanged.
            return EncodeHeaderOnly(command::kGenericNack, status::kInvPaswd, h.sequence_number);
        });
    EXPECT_EQ(refused, static_cast<int>(status::kInvPaswd));
    EXPECT_EQ(request_.pdu.header.sequence_number, 1u);
}

TEST_F(ClientSessionTest, BindRefusesWhatItCannotSendFaithfully) {
    // Both calls are refused before anything is written. A submit_sm id is not a bind and fails
    // with kInvCmdId, and a 17-character password fails with kInvPaswd.
    EXPECT_EQ(ClientBind(pair_.link(), kSection, 0x34, command::kSubmitSm, "esme", "pw", ""),
              static_cast<int>(status::kInvCmdId));
    EXPECT_EQ(ClientBind(pair_.link(), kSection, 0x34, command::kBindTransmitter, "esme",
                         "longer-than-eight", ""),
              static_cast<int>(status::kInvPaswd));
    EXPECT_EQ(pair_.UnreadByLib(), 0);
    EXPECT_FALSE(pair_.Read(0).has_value());  // nothing went out
}

TEST_F(ClientSessionTest, SubmitCopiesTheSmscIdAndRecordsItForReceipts) {
    OutboundMessage message;
    message.source = "+447700900001";
    message.destination = "447700900002";
    message.message = "hello";
    message.options = "LocalUser=alice";
    // Pre-filled with "stale" to show that ClientSubmit overwrites it with the SMSC's id and
    // empties it on refusal.
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "stale";
    const int result =
        Exchange([&] { return ClientSubmit(pair_.link(), kSection, message, messageId, "GW-9"); },
                 [](const PduHeader& h) {
                     Pdu response;
                     response.header = {0, command::kSubmitSmResp, 0, h.sequence_number};
                     response.message_id = "SMSC-77";
                     return Encode(response).bytes;
                 });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(request_.pdu.header.command_id, command::kSubmitSm);
    EXPECT_STREQ(messageId, "SMSC-77");
    SmsMessageIdRecord record{};
    // The receipt record is keyed by route section and SMSC id. It keeps the gateway id passed in
    // and the account taken from "LocalUser=alice" in the options.
    ASSERT_NE(SMSCMessageIdGet2(kSection, "SMSC-77", &record), 0);
    EXPECT_STREQ(record.gatewayId, "GW-9");
    EXPECT_STREQ(record.account, "alice");

    const int refused =
        Exchange([&] { return ClientSubmit(pair_.link(), kSection, message, messageId, "GW-10"); },
                 [](const PduHeader& h) {
                     return EncodeHeaderOnly(command::kGenericNack, 0, h.sequence_number);
                 });
    // A generic_nack carrying status 0 still counts as a failure, reported as kSysErr, so a
    // refused submit cannot read as success.
    EXPECT_EQ(refused, static_cast<int>(status::kSysErr));
    EXPECT_STREQ(messageId, "");
}

TEST_F(ClientSessionTest, NoAnswerAndLostLinkAreReportedApart) {
    // The SMSC reads the enquire_link but never answers; the call gives up after the route's
    // CommandTimeout and reports PDULINK_NO_RESPONSE, not a lost link.
    const int silent = Exchange([&] { return ClientEnquireLink(pair_.link(), kSection); },
                                [](const PduHeader&) { return std::optional<Bytes>(); });
    EXPECT_EQ(silent, PDULINK_NO_RESPONSE);
    EXPECT_EQ(request_.pdu.header.command_id, command::kEnquireLink);

    const int unbound = Exchange([&] { return ClientUnbind(pair_.link(), kSection); },
                                 [](const PduHeader& h) {
                                     return std::optional<Bytes>(EncodeHeaderOnly(
                                         command::kUnbindResp, 0, h.sequence_number));
                                 });
    EXPECT_EQ(unbound, 0);

    // Only the peer end is closed; the library's descriptor stays open, so both later calls see
    // the end of the stream and report PDULINK_LINK_LOST.
    pair_.ClosePeer();
    OutboundMessage message;
    message.destination = "447700900002";
    message.message = "lost";
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    EXPECT_EQ(ClientSubmit(pair_.link(), kSection, message, messageId, "GW-11"), PDULINK_LINK_LOST);
    EXPECT_EQ(ClientEnquireLink(pair_.link(), kSection), PDULINK_LINK_LOST);
}

}  // namespace
}  // namespace msgrelay::smpp
