// The server calls on a client connection, with the test playing the client application on a
// socket pair: the login (submissions before it, the bind's fields, the bind response in both
// sizes, the refusal), what a bound client may and may not do, and the deliver_sm to it.
#include "smpp/server_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session_peer.h"
#include "smpp/callbacks.h"
#include "smpp/connection_registry.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_tlv.h"
#include "smpp/reader.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::BindPdu;
using testpeer::Bytes;
using testpeer::Concat;
using testpeer::HeaderOf;
using testpeer::MessagePdu;
using testpeer::SocketPair;

std::mutex seenMutex;
std::vector<std::string> seenClients;  // guarded by seenMutex: client names given to the callback
// RecordSubmission returns this value; 0 accepts the submission, and a nonzero value comes back to
// the client as the response status.
std::atomic<int> serverResult{0};

int RecordSubmission(const char*, const char* clientName, const char*, const char*, int, int,
                     const char*, const char*, unsigned, int, const char*, char* messageIdOut,
                     const char*) {
    // seenMutex is held while the client name is recorded.
    std::lock_guard lock(seenMutex);
    seenClients.push_back(clientName);
    // "GW-1" is the id the submission response carries when the result is 0.
    std::strcpy(messageIdOut, "GW-1");
    return serverResult.load();
}

// When no PDU arrived, this records a test failure and returns an empty DecodeResult, so the
// caller's checks fail instead of reading an empty optional.
DecodeResult Decoded(const std::optional<Bytes>& pdu) {
    EXPECT_TRUE(pdu.has_value());
    return pdu ? Decode(*pdu) : DecodeResult{};
}

class ServerSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config sets CommandTimeout to 5 in the [SMPP] section.
        testing::WriteFile(home_ / "SMSGW.INI",
                           "[SMSGW]\r\nDebug=No\r\n[SMPP]\r\nCommandTimeout=5\r\n");
        std::lock_guard lock(seenMutex);
        seenClients.clear();
        serverResult = 0;
    }
    void TearDown() override {
        SetServerReceiveCallback(nullptr);
        SetServerActivityCallback(nullptr);
    }

    // Logs the client in as `bindId` through the server calls.
    void Login(uint32_t bindId) {
        // The bind uses sequence 1 and interface version 0x34.
        pair_.Write(BindPdu(bindId, 1, "client", "pw", 0x34));
        LoginRequest login;
        ASSERT_TRUE(ServerWaitForLogin(pair_.link(), 5, login));
        // ServerAcceptLogin returns the length of the bind response it sent, so any positive value
        // means it was written.
        ASSERT_GT(ServerAcceptLogin(pair_.link(), login.sequence, login.commandId, 0x34), 0);
        // The bind response is drained so later reads see only what follows the login.
        ASSERT_TRUE(pair_.Read().has_value());
    }

    testing::TempDir home_;
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    SocketPair pair_;
};

TEST_F(ServerSessionTest, SubmissionBeforeBindIsRefusedThenTheBindIsHandedOver) {
    pair_.Write(
        Concat({MessagePdu(command::kSubmitSm, 1), BindPdu(command::kBindTransceiver, 0x01020304,
                                                           "ABCDEFGHIJKLMNO", "12345678", 0x33)}));
    LoginRequest login;
    // The submit_sm ahead of the bind is answered inside ServerWaitForLogin, which then returns
    // with the bind's fields.
    ASSERT_TRUE(ServerWaitForLogin(pair_.link(), 5, login));

    const DecodeResult nack = Decoded(pair_.Read(0));
    // 16 octets is a bare header; the submission is refused with an invalid-bind-status nack that
    // keeps its sequence 1.
    EXPECT_EQ(nack.pdu.header, (PduHeader{16, command::kGenericNack, status::kInvBndSts, 1}));
    EXPECT_EQ(login.systemId, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(login.password, "12345678");
    EXPECT_EQ(login.sequence, 0x01020304u);  // host order: handed back as it is
    EXPECT_EQ(login.commandId, command::kBindTransceiver);
    EXPECT_EQ(login.interfaceVersion, 0x33);
    // Both PDUs were consumed during the login wait.
    EXPECT_EQ(pair_.UnreadByLib(), 0);
}

TEST_F(ServerSessionTest, BindResponseCarriesTheVersionTlvOnlyForVersion34Clients) {
    struct Case {
        uint32_t bindId;
        int clientVersion;
        uint32_t length;
        ServerBindState state;
    };
    // 23 is the 16-octet header plus "QorSMS" and its NUL, seven octets. 28 adds a TLV of two tag
    // octets, two length octets and a one-octet value. Only version 0x34 gets the TLV.
    const Case cases[] = {
        {command::kBindTransceiver, 0x34, 28, ServerBindState::kTransceiver},
        {command::kBindTransmitter, 0x33, 23, ServerBindState::kTransmitter},
        {command::kBindReceiver, 0x00, 23, ServerBindState::kReceiver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientVersion);
        SocketPair pair;
        EXPECT_EQ(ServerAcceptLogin(pair.link(), 0x77, c.bindId, c.clientVersion),
                  static_cast<int>(c.length));
        const DecodeResult response = Decoded(pair.Read(0));
        ASSERT_EQ(response.outcome, DecodeOutcome::kComplete);
        EXPECT_EQ(response.pdu.header,
                  (PduHeader{c.length, c.bindId | kResponseBit, status::kOk, 0x77}));
        EXPECT_EQ(response.pdu.system_id, "QorSMS");
        EXPECT_EQ(GetTlv8(response.pdu.tlvs, tag::kScInterfaceVersion),
                  c.length == 28 ? std::optional<uint8_t>(0x34) : std::nullopt);
        // The stored bind state follows the kind of bind that was accepted.
        EXPECT_EQ(GetServerBindState(pair.lib()), c.state);
    }
}

TEST_F(ServerSessionTest, RejectedLoginGetsHeaderOnlyBindFailed) {
    // A refusal sends only a header, 16 octets, and leaves the connection unbound.
    EXPECT_EQ(ServerRejectLogin(pair_.link(), 0x99, command::kBindTransmitter), 16);
    EXPECT_EQ(pair_.Read(0).value(),
              EncodeHeaderOnly(command::kBindTransmitterResp, status::kBindFail, 0x99));
    EXPECT_EQ(GetServerBindState(pair_.lib()), ServerBindState::kUnbound);
}

TEST_F(ServerSessionTest, BoundClientIsServedByWhatItMayDo) {
    SetServerReceiveCallback(RecordSubmission);
    struct Case {
        const char* what;
        uint32_t bindId;
        Bytes input;
        PduHeader answer;
        std::string messageId;
        size_t callbackCalls;
    };
    // 21 is the 16-octet header plus "GW-1" and its NUL; 17 means an empty message_id.
    const Case cases[] = {
        {"a transmitter's submission reaches the gateway and gets its id",
         command::kBindTransmitter, MessagePdu(command::kSubmitSm, 5),
         PduHeader{21, command::kSubmitSmResp, 0, 5}, "GW-1", 1},
        {"a receiver may not submit", command::kBindReceiver, MessagePdu(command::kSubmitSm, 6),
         PduHeader{17, command::kSubmitSmResp, status::kInvBndSts, 6}, "", 0},
        {"a second bind is refused as already bound", command::kBindTransceiver,
         BindPdu(command::kBindTransmitter, 7, "again", "pw", 0x34),
         PduHeader{16, command::kBindTransmitterResp, status::kAlyBnd, 7}, "", 0},
        {"a deliver_sm from the client is a submission; its response has no id",
         command::kBindTransceiver, MessagePdu(command::kDeliverSm, 8),
         PduHeader{17, command::kDeliverSmResp, 0, 8}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        // Each case logs in on a fresh pair with the bind kind that the case tests.
        pair.Write(BindPdu(c.bindId, 1, "client", "pw", 0x34));
        LoginRequest login;
        ASSERT_TRUE(ServerWaitForLogin(pair.link(), 5, login));
        ASSERT_GT(ServerAcceptLogin(pair.link(), login.sequence, login.commandId, 0x34), 0);
        ASSERT_TRUE(pair.Read(0).has_value());
        {
            std::lock_guard lock(seenMutex);
            // The recorded names are cleared so only the case's own submission is counted.
            seenClients.clear();
        }
        pair.Write(c.input);
        // A zero-timeout yield handles what is waiting and passes "client-a" to the callback as
        // the client name.
        EXPECT_EQ(ServerYield(pair.link(), 0, "client-a", nullptr), 0);
        const DecodeResult answer = Decoded(pair.Read(0));
        EXPECT_EQ(answer.pdu.header, c.answer);
        EXPECT_EQ(answer.pdu.message_id, c.messageId);
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(seenClients.size(), c.callbackCalls);
        if (!seenClients.empty()) {
            EXPECT_EQ(seenClients[0], "client-a");
        }
    }
}

TEST_F(ServerSessionTest, SubmissionsWithoutCallbackOrRefusedByIt) {
    Login(command::kBindTransceiver);
    pair_.Write(MessagePdu(command::kSubmitSm, 9));
    // Without a server callback the submission is refused with generic_nack and an
    // invalid-command-id status.
    ServerYield(pair_.link(), 0, "c", nullptr);
    EXPECT_EQ(pair_.Read(0).value(), EncodeHeaderOnly(command::kGenericNack, status::kInvCmdId, 9));

    SetServerReceiveCallback(RecordSubmission);
    // A nonzero result from the callback becomes the data_sm_resp status, and no id is sent.
    serverResult = 0x45;
    pair_.Write(MessagePdu(command::kDataSm, 10));
    ServerYield(pair_.link(), 0, "c", nullptr);
    const DecodeResult refused = Decoded(pair_.Read(0));
    EXPECT_EQ(refused.pdu.header, (PduHeader{17, command::kDataSmResp, 0x45, 10}));
    EXPECT_EQ(refused.pdu.message_id, "");
}

TEST_F(ServerSessionTest, SynchronousDeliverWaitsForTheClientsAnswer) {
    Login(command::kBindTransceiver);
    // The thread plays the client application: it reads the deliver_sm, then sends its own
    // enquire_link ahead of a deliver_sm_resp with status 0x58.
    std::thread client([&] {
        const std::optional<Bytes> deliver = pair_.Read();
        ASSERT_TRUE(deliver.has_value());
        const DecodeResult decoded = Decode(*deliver);
        EXPECT_EQ(decoded.pdu.header.command_id, command::kDeliverSm);
        EXPECT_EQ(std::string(decoded.pdu.short_message.begin(), decoded.pdu.short_message.end()),
                  "to the client");
        // An enquire_link of the client's own comes first; it is answered and the wait goes on.
        pair_.Write(Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 500),
                            testpeer::MessageResponseFor(command::kDeliverSm, 0x58,
                                                         decoded.pdu.header.sequence_number)}));
    });
    OutboundMessage message;
    message.source = "12345";
    message.destination = "447700900002";
    message.message = "to the client";
    // With no pending record the call waits for the client's answer and returns its status.
    EXPECT_EQ(ServerSubmitMessage(pair_.link(), "c", message, nullptr), 0x58);
    client.join();
    // The client's enquire_link was answered while the call waited.
    EXPECT_EQ(pair_.Read(0).value(), EncodeHeaderOnly(command::kEnquireLinkResp, 0, 500));
}

TEST_F(ServerSessionTest, WindowedDeliverCompletesFromTheYield) {
    Login(command::kBindTransceiver);
    OutboundMessage message;
    message.source = "12345";
    message.destination = "447700900002";
    message.message = "windowed";
    // The pending record starts zeroed, so complete reads 0 before anything is sent.
    SmppPendingDeliver record{};
    // With a record the call returns 0 once the deliver_sm is sent, without waiting for the
    // answer.
    ASSERT_EQ(ServerSubmitMessage(pair_.link(), "c", message, &record), 0);
    const std::optional<Bytes> deliver = pair_.Read();
    ASSERT_TRUE(deliver.has_value());
    const uint32_t sequence = HeaderOf(*deliver).sequence_number;
    EXPECT_EQ(record.sequenceNumber, sequence);
    // complete stays 0 until a response with the matching sequence arrives.
    EXPECT_EQ(__atomic_load_n(&record.complete, __ATOMIC_ACQUIRE), 0);

    pair_.Write(testpeer::MessageResponseFor(command::kDeliverSm, 0, sequence));
    // The yield matches the deliver_sm_resp to the record by its sequence, then fills in the
    // status and sets complete.
    ServerYield(pair_.link(), 0, "c", nullptr);
    ASSERT_EQ(__atomic_load_n(&record.complete, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(record.status, 0);

    // With the client gone the deliver is not sent; the record completes with -2 at once.
    SmppPendingDeliver lost{};
    pair_.ClosePeer();
    EXPECT_EQ(ServerSubmitMessage(pair_.link(), "c", message, &lost), PDULINK_LINK_LOST);
    EXPECT_EQ(__atomic_load_n(&lost.complete, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(lost.status, PDULINK_LINK_LOST);
}

}  // namespace
}  // namespace msgrelay::smpp
