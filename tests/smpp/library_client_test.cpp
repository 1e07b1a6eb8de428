// libpdulink.so's client calls against an independent SMSC: node-smpp run by
// tests/peers/smsc.mjs on 127.0.0.1. The tests use only the exported C calls of pdulink.h, as
// the gateway does, and read what the SMSC decoded from its JSON lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "smpp/pdulink.h"
#include "support/node_peer.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using msgrelay::testing::NodePeer;
using msgrelay::testing::ParseFlatJson;
using msgrelay::testing::ScopedEnv;
using msgrelay::testing::TempDir;
using msgrelay::testing::WaitFor;
using msgrelay::testing::WriteFile;
using Fields = std::map<std::string, std::string>;

// The same string is the INI section SetUp writes and the section argument of every library call,
// and it keys the message-id records looked up later. The peer's real port is passed to
// SMPPConnect separately.
constexpr const char* kSection = "SMPP - 127.0.0.1:2775";

// What the client receive callback was given, one record per call.
struct Received {
    std::string section, source, destination, udhHex, message, receiptId, options;
    int dataCoding = 0;
    unsigned flags = 0;
    int binary = 0;
};

// The callback is a plain function pointer with no context argument, so the records live in a
// global. The mutex keeps the callback and the test's reads from overlapping on whatever thread
// the library calls from.
std::mutex receivedMutex;
std::vector<Received> received;  // guarded by receivedMutex

// Every char* argument is turned into std::string, so each must point to a C string. The unnamed
// int is ignored, and returning 0 is the only answer this callback gives.
int RecordReceived(const char* section, const char* source, const char* destination, int,
                   int dataCoding, const char* udhHex, const char* message, unsigned flags,
                   int binary, const char* receiptMessageId, char* options) {
    std::lock_guard lock(receivedMutex);
    received.push_back({section, source, destination, udhHex, message, receiptMessageId, options,
                        dataCoding, flags, binary});
    return 0;
}

// Returns a copy taken under the lock, so a test can inspect it while later callbacks keep
// appending.
std::vector<Received> ReceivedSoFar() {
    std::lock_guard lock(receivedMutex);
    return received;
}

class LibraryClientTest : public ::testing::Test {
protected:
    // Writes SMSGW.INI into the temporary home that homeEnv_ points MSGRELAY_HOME at, with CRLF
    // line ends and a CommandTimeout for kSection. It clears records left by an earlier test, then
    // installs the callback.
    void SetUp() override {
        WriteFile(home_ / "SMSGW.INI", std::string("[SMSGW]\r\nDebug=No\r\n[") + kSection +
                                           "]\r\nCommandTimeout=10\r\n");
        {
            std::lock_guard lock(receivedMutex);
            received.clear();
        }
        SMPPSetReceiveMessageCallback(RecordReceived);
    }
    // Unregisters the callback, closes every message-id store opened during the test, and closes
    // the socket if one is still open.
    void TearDown() override {
        SMPPSetReceiveMessageCallback(nullptr);
        SMSCMessageIdCloseAll();
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Starts the SMSC and connects a socket to it through SMPPConnect.
    bool Start(const std::vector<std::string>& args) {
        // emplace replaces any peer from an earlier Start. The loop test instead resets peer_
        // itself before starting again.
        peer_.emplace(MSGRELAY_SMSC_PEER, args);
        if (peer_->Port() == 0) {
            return false;
        }
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Fails if the socket cannot be created or SMPPConnect returns non-zero. A socket that was
        // created stays in fd_ for TearDown to close.
        return fd_ >= 0 && SMPPConnect(fd_, kSection, "127.0.0.1", peer_->Port()) == 0;
    }

    // Returns SMPPBind's result: 0 when bound, or the SMSC's status when refused, as 0x0E for a
    // wrong password.
    int Bind(unsigned kind = PDULINK_BIND_TRANSCEIVER, int version = 0x34,
             const char* password = "secret") {
        return SMPPBind(fd_, nullptr, kSection, version, kind, "msgrelay", password, "");
    }

    // The first line of the SMSC about a PDU named `pdu`.
    std::optional<Fields> PeerSaw(const std::string& pdu) {
        // Matches only the first line containing "pdu":"<name>", without a space after the colon
        // and regardless of sequence. Tests that use it therefore send at most one PDU of each
        // kind they check.
        const std::string wanted = "\"pdu\":\"" + pdu + "\"";
        auto line = peer_->WaitForLine(
            [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
        if (!line) {
            return std::nullopt;
        }
        return ParseFlatJson(*line);
    }

    // Yields on the link until `done` holds (bounded).
    bool YieldUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 50 && !done(); ++i) {
            int linkError = 0;
            SMPPYield(fd_, nullptr, kSection, 0, 1, &linkError);
            if (linkError != 0) {
                return done();
            }
        }
        return done();
    }

    // home_ is declared first so its path exists when homeEnv_ is built, and members are destroyed
    // in reverse order, so the variable is restored before the directory goes.
    TempDir home_;
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    std::optional<NodePeer> peer_;
    int fd_ = -1;
};

TEST_F(LibraryClientTest, BindsAsEveryKindWithBothInterfaceVersions) {
    struct Case {
        unsigned kind;
        const char* pdu;
        int version;
    };
    const Case cases[] = {
        {PDULINK_BIND_TRANSMITTER, "bind_transmitter", 0x34},
        {PDULINK_BIND_RECEIVER, "bind_receiver", 0x34},
        {PDULINK_BIND_TRANSCEIVER, "bind_transceiver", 0x34},
        {PDULINK_BIND_TRANSMITTER, "bind_transmitter", 0x33},
        {PDULINK_BIND_RECEIVER, "bind_receiver", 0x33},
        {PDULINK_BIND_TRANSCEIVER, "bind_transceiver", 0x33},
    };
    // Each case needs a fresh peer and socket, so the end of every pass unbinds, closes fd_ and
    // resets peer_ before the next Start.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pdu) + " version " + std::to_string(c.version));
        ASSERT_TRUE(Start({}));
        EXPECT_EQ(Bind(c.kind, c.version), 0);
        auto bind = PeerSaw(c.pdu);
        ASSERT_TRUE(bind.has_value());
        EXPECT_EQ((*bind)["system_id"], "msgrelay");
        EXPECT_EQ((*bind)["interface_version"], std::to_string(c.version));
        EXPECT_EQ(SMPPUnbind(fd_, nullptr, kSection, 0), 0);
        EXPECT_TRUE(PeerSaw("unbind").has_value());
        close(fd_);
        fd_ = -1;
        peer_.reset();
    }
}

TEST_F(LibraryClientTest, RejectedBindIsNamedByItsErrorText) {
    ASSERT_TRUE(Start({}));
    const int result = Bind(PDULINK_BIND_TRANSMITTER, 0x34, "wrong");
    EXPECT_EQ(result, 0x0E);
    EXPECT_STREQ(SMPPErrorText(result), "ERROR: Invalid Password - ESME_RINVPASWD (0x0E)");
}

TEST_F(LibraryClientTest, SubmitArrivesAndItsMessageIdIsRecorded) {
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(Bind(), 0);
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    // The '+' on the source is expected to arrive stripped with TON 1, while the destination
    // without '+' keeps TON 0. "LocalUser=alice" is expected to become the record's account.
    const int result =
        SMPPSubmitMessage(fd_, nullptr, kSection, 0, "+447700900001", "447700900002", 0, 0, "",
                          "Hello from msgrelay", 0, 0, messageId, "GW-42", "LocalUser=alice");
    ASSERT_EQ(result, 0) << SMPPErrorText(result);
    // The SMSC numbers submissions from 1, so the first one on a fresh peer gets "1".
    EXPECT_STREQ(messageId, "1");

    auto submit = PeerSaw("submit_sm");
    ASSERT_TRUE(submit.has_value());
    EXPECT_EQ((*submit)["source_addr"], "447700900001");
    EXPECT_EQ((*submit)["source_addr_ton"], "1");
    EXPECT_EQ((*submit)["destination_addr"], "447700900002");
    EXPECT_EQ((*submit)["dest_addr_ton"], "0");
    EXPECT_EQ((*submit)["data_coding"], "0");
    EXPECT_EQ((*submit)["short_message"], "Hello from msgrelay");

    SmsMessageIdRecord record{};
    // The record is found by section and SMSC id and returns the gateway id and the account given
    // at submit time.
    ASSERT_NE(SMSCMessageIdGetQuick(kSection, "1", &record), 0);
    EXPECT_STREQ(record.gatewayId, "GW-42");
    EXPECT_STREQ(record.account, "alice");
}

TEST_F(LibraryClientTest, WindowedSubmitsAnsweredOutOfOrderCompleteTheirOwnRecords) {
    constexpr int kWindow = 5;
    // The peer holds as many submits as the window, so every response comes only after all five
    // have been sent.
    ASSERT_TRUE(Start({"--hold", std::to_string(kWindow)}));
    ASSERT_EQ(Bind(), 0);
    // The library is given &r and fills it in later, so the vector is never resized while submits
    // are pending.
    std::vector<SmppPendingSubmit> records(kWindow);
    for (int i = 0; i < kWindow; ++i) {
        SmppPendingSubmit& r = records[i];
        std::snprintf(r.section, sizeof r.section, "%s", kSection);
        std::snprintf(r.gatewayMessageId, sizeof r.gatewayMessageId, "GW-%d", i);
        r.timeoutSeconds = 60;
        const std::string text = "windowed " + std::to_string(i);
        ASSERT_EQ(SMPPSubmitMessageAsync(fd_, nullptr, kSection, 0, "447700900001", "447700900002",
                                         0, 0, "", text.c_str(), 0, 0, "", "", "", &r),
                  0);
    }
    const auto allComplete = [&] {
        for (const SmppPendingSubmit& r : records) {
            // The acquire load pairs with the completing store, so status and smscMessageId
            // written before completion are visible here.
            if (__atomic_load_n(&r.complete, __ATOMIC_ACQUIRE) == 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(YieldUntil(allComplete));
    // The SMSC numbers submissions in arrival order and answers them last first: each record
    // must carry the id of its own submission, not of the response that came in its place.
    for (int i = 0; i < kWindow; ++i) {
        EXPECT_EQ(records[i].status, 0);
        // The i-th submission is numbered i+1 by the SMSC. With answers coming last first, a
        // record matched by arrival order would get 5 for i=0.
        EXPECT_EQ(std::string(records[i].smscMessageId), std::to_string(i + 1));
    }
    SmsMessageIdRecord record{};
    // The third submission ("3") was sent with gateway id GW-2.
    ASSERT_NE(SMSCMessageIdGetQuick(kSection, "3", &record), 0);
    EXPECT_STREQ(record.gatewayId, "GW-2");
}

TEST_F(LibraryClientTest, ReceiptArrivesWithTheGatewaysOwnMessageId) {
    ASSERT_TRUE(Start({"--receipt"}));
    ASSERT_EQ(Bind(), 0);
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    ASSERT_EQ(SMPPSubmitMessage(fd_, nullptr, kSection, 0, "447700900001", "447700900002", 0, 0, "",
                                "receipt please", PDULINK_FLAG_RECEIPT, 0, messageId, "GW-7", ""),
              0);
    // The receipt is read during SMPPYield and handed to RecordReceived.
    ASSERT_TRUE(YieldUntil([] { return !ReceivedSoFar().empty(); }));
    const Received r = ReceivedSoFar().front();
    EXPECT_EQ(r.flags & (PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED),
              PDULINK_FLAG_IS_RECEIPT | PDULINK_FLAG_DELIVERED);
    EXPECT_EQ(r.receiptId, "GW-7");
    // The options string must carry the SMSC id that the submit returned.
    EXPECT_NE(r.options.find(std::string("ReceiptMsgIdOrig=") + messageId), std::string::npos)
        << r.options;
    auto response = PeerSaw("deliver_sm_resp");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ((*response)["status"], "0");
}

TEST_F(LibraryClientTest, PeersEnquireLinkIsAnsweredWhileTheClientWaits) {
    ASSERT_TRUE(Start({"--enquire-link"}));
    ASSERT_EQ(Bind(), 0);
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    EXPECT_EQ(SMPPSubmitMessage(fd_, nullptr, kSection, 0, "447700900001", "447700900002", 0, 0, "",
                                "after enquire", 0, 0, messageId, "GW-8", ""),
              0);
    // The peer's enquire_link arrives while SMPPSubmitMessage waits for its response, and the
    // library must answer it there.
    auto answer = PeerSaw("enquire_link_resp");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["status"], "0");
    EXPECT_EQ(SMPPEnquireLink(fd_, nullptr, kSection, 0), 0);
}

TEST_F(LibraryClientTest, MobileOriginatedMessageReachesTheCallbackAndIsAcknowledged) {
    ASSERT_TRUE(Start({"--deliver", "hello gateway"}));
    // A receiver bind is enough, since this test only gets a mobile-originated message.
    ASSERT_EQ(Bind(PDULINK_BIND_RECEIVER), 0);
    ASSERT_TRUE(YieldUntil([] { return !ReceivedSoFar().empty(); }));
    const Received r = ReceivedSoFar().front();
    EXPECT_EQ(r.section, kSection);
    // The callback is expected to see the source with a leading '+'.
    EXPECT_EQ(r.source, "+447700900009");
    EXPECT_EQ(r.destination, "12345");
    EXPECT_EQ(r.message, "hello gateway");
    EXPECT_EQ(r.binary, 0);
    EXPECT_EQ(r.flags & PDULINK_FLAG_IS_RECEIPT, 0u);
    auto response = PeerSaw("deliver_sm_resp");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ((*response)["status"], "0");
}

TEST_F(LibraryClientTest, OversizePduBreaksTheLinkWithGenericNack) {
    ASSERT_TRUE(Start({"--oversize"}));
    ASSERT_EQ(Bind(), 0);
    int linkError = 0;
    // At most ten yields, stopping at the first link error the library reports.
    for (int i = 0; i < 10 && linkError == 0; ++i) {
        SMPPYield(fd_, nullptr, kSection, 0, 1, &linkError);
    }
    EXPECT_EQ(linkError, 1);
    auto nack = PeerSaw("generic_nack");
    ASSERT_TRUE(nack.has_value());
    EXPECT_EQ((*nack)["status"], "2");  // ESME_RINVCMDLEN
}

TEST_F(LibraryClientTest, SubmitOnAClosedLinkFailsWithoutSending) {
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(Bind(), 0);
    ASSERT_EQ(SMPPUnbind(fd_, nullptr, kSection, 0), 0);
    // The SMSC closes the connection after its unbind_resp.
    ASSERT_TRUE(WaitFor([&] { return SMPPCheckLinkStatus(fd_, nullptr, kSection) == 0; }));
    char messageId[PDULINK_MESSAGE_ID_SIZE] = "";
    const int result = SMPPSubmitMessage(fd_, nullptr, kSection, 0, "447700900001", "447700900002",
                                         0, 0, "", "too late", 0, 0, messageId, "GW-9", "");
    // The library must report the lost link instead of sending the submit.
    EXPECT_EQ(result, PDULINK_LINK_LOST);
    EXPECT_STREQ(SMPPErrorText(result), "ERROR: TCP/IP Error sending data to server");
}

}  // namespace
}  // namespace msgrelay::smpp
