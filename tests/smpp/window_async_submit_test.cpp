// The windowed submit: what is sent, what the record holds while it waits, and the three ways
// it can end at once (link down, send failure, a message that cannot be built). The far end of
// a socket pair plays the SMSC and decodes what arrives with the codec.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "acctstore/acctstore.h"
#include "smpp/async_submit.h"
#include "smpp/async_window.h"
#include "smpp/connection_registry.h"
#include "window_test_support.h"

namespace msgrelay::smpp {
namespace {

using window_test::Bytes;
using window_test::GatewayHome;
using window_test::ReadWaiting;
using window_test::Response;
using window_test::SocketPair;

constexpr const char* kSection = "SMPP - r1";

// Reads the completion flag with an acquire load; the tests only ever compare the result with 0 or
// 1.
int IsComplete(const SmppPendingSubmit& record) {
    return __atomic_load_n(&record.complete, __ATOMIC_ACQUIRE);
}

// Value-initialised, so every char array starts zeroed and each copy stays NUL-terminated. The
// first two copies stop one byte short of the array; the last three copy exactly the literal's
// length (3, 13, 12) and rely on that zeroing for the terminator.
SmppPendingSubmit GatewayRecord(const std::string& gatewayId) {
    SmppPendingSubmit record{};
    std::string(kSection).copy(record.section, sizeof record.section - 1);
    gatewayId.copy(record.gatewayMessageId, sizeof record.gatewayMessageId - 1);
    std::string("bob").copy(record.localUser, 3);
    std::string("+447700900001").copy(record.source, 13);
    std::string("447700900002").copy(record.destination, 12);
    record.timeoutSeconds = 120;
    return record;
}

// Uses the same source and destination as GatewayRecord, so the sent PDU and the waiting record
// describe one message.
OutboundMessage Text(const std::string& text, unsigned flags = 0) {
    OutboundMessage message;
    message.source = "+447700900001";
    message.destination = "447700900002";
    message.message = text;
    message.flags = flags;
    return message;
}

// Declared after its record: leaves nothing of a failed test linked to a record about to go out
// of scope.
struct UnlinkAtEnd {
    SmppPendingSubmit* record;
    // Members are destroyed in reverse order of declaration, so a guard declared after its record
    // runs first. It unlinks only a record that is still incomplete: a completed one is already
    // out of the window.
    ~UnlinkAtEnd() {
        if (IsComplete(*record) == 0) {
            RemoveFromSubmitWindow(record);
        }
    }
};

class AsyncSubmitTest : public ::testing::Test {
protected:
    // The tests that search DebugLog() run under this Debug=Yes setting.
    GatewayHome home_{"[SMSGW]\r\nDebug=Yes\r\n[SMPP - r1]\r\nCommandTimeout=10\r\n"};
};

TEST_F(AsyncSubmitTest, SentSubmitWaitsInTheWindowForItsResponse) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    SmppPendingSubmit first = GatewayRecord("GW-A1");
    SmppPendingSubmit second = GatewayRecord("GW-A2");
    const UnlinkAtEnd firstGuard{&first};
    const UnlinkAtEnd secondGuard{&second};

    // The two readings bracket the call: for example, before=1000 and after=1001 accept a
    // submitTime of 1000 or 1001.
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(SubmitMessageAsync(Link{fd}, kSection, Text("hello", PDULINK_FLAG_RECEIPT), &first),
              0);
    const long long after = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(IsComplete(first), 0);
    EXPECT_EQ(first.socket, fd);
    EXPECT_EQ(first.generation, ConnectionGeneration(fd));
    EXPECT_EQ(first.receiptRequested, 1);
    EXPECT_GE(first.submitTime, before);
    EXPECT_LE(first.submitTime, after);

    // The far end decodes exactly one complete PDU, using every byte read, with the record's
    // sequence number.
    const Bytes sent = ReadWaiting(link.far.Get());
    const DecodeResult decoded = Decode(sent);
    ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete);
    EXPECT_EQ(decoded.bytesUsed, sent.size());
    EXPECT_EQ(decoded.pdu.header.command_id, command::kSubmitSm);
    EXPECT_EQ(decoded.pdu.header.sequence_number, first.sequenceNumber);
    EXPECT_EQ(decoded.pdu.destination_addr, "447700900002");
    EXPECT_NE(decoded.pdu.registered_delivery, 0);

    // Sent without PDULINK_FLAG_RECEIPT, so receiptRequested stays 0 and the sequence number
    // differs from the first submit's.
    ASSERT_EQ(SubmitMessageAsync(Link{fd}, kSection, Text("again"), &second), 0);
    EXPECT_NE(second.sequenceNumber, first.sequenceNumber);
    EXPECT_EQ(second.receiptRequested, 0);

    // Answered out of order; each completes with its own result.
    EXPECT_EQ(
        CheckSmppSubmitAsyncQ(fd, Response(command::kSubmitSmResp, 0x58, second.sequenceNumber)),
        1);
    // Each response is matched to its record by sequence number, not by arrival order. The first
    // record gets status 0 and the id "M-FIRST"; the second keeps 0x58.
    EXPECT_EQ(CheckSmppSubmitAsyncQ(
                  fd, Response(command::kSubmitSmResp, 0, first.sequenceNumber, "M-FIRST")),
              1);
    EXPECT_EQ(IsComplete(first), 1);
    EXPECT_EQ(first.status, 0);
    EXPECT_STREQ(first.smscMessageId, "M-FIRST");
    EXPECT_EQ(second.status, 0x58);

    // The SMSC id maps back to the record's gatewayMessageId and localUser.
    SmsMessageIdRecord found{};
    ASSERT_NE(SMSCMessageIdGetQuick(kSection, "M-FIRST", &found), 0);
    EXPECT_STREQ(found.gatewayId, "GW-A1");
    EXPECT_STREQ(found.account, "bob");
}

TEST_F(AsyncSubmitTest, LinkDownLeavesTheRecordUntouched) {
    SocketPair link = SocketPair::Make();
    // Closing the far end makes the link look dead before anything is built or sent.
    link.far.Reset();  // the SMSC hung up
    SmppPendingSubmit record = GatewayRecord("GW-DOWN");
    // Preset values that a touched record would overwrite. socket stays 0 from the
    // value-initialisation.
    record.sequenceNumber = 4242;
    record.status = 17;

    EXPECT_EQ(SubmitMessageAsync(Link{link.near.Get()}, kSection, Text("hi"), &record),
              PDULINK_LINK_LOST);
    EXPECT_EQ(IsComplete(record), 0);
    EXPECT_EQ(record.sequenceNumber, 4242u);
    EXPECT_EQ(record.status, 17);
    EXPECT_EQ(record.socket, 0);
    // Returns false because the record was never linked into the window.
    EXPECT_FALSE(RemoveFromSubmitWindow(&record));
    EXPECT_NE(home_.DebugLog().find("Connection is terminated unexpectedly"), std::string::npos);
}

TEST_F(AsyncSubmitTest, FailedSendCompletesAtOnceOutsideTheWindow) {
    SocketPair link = SocketPair::Make();
    const int fd = link.near.Get();
    // Closing only the write half keeps the descriptor open, so the send is the first step that
    // fails.
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);  // still looks usable, but nothing can be sent
    SmppPendingSubmit record = GatewayRecord("GW-SENDFAIL");
    const UnlinkAtEnd guard{&record};

    EXPECT_EQ(SubmitMessageAsync(Link{fd}, kSection, Text("hi"), &record), PDULINK_LINK_LOST);
    EXPECT_EQ(IsComplete(record), 1);
    EXPECT_EQ(record.status, PDULINK_LINK_LOST);
    // The failed record is neither in the window nor matched later: a response with its sequence
    // number finds nothing and the call returns 0.
    EXPECT_FALSE(RemoveFromSubmitWindow(&record));
    EXPECT_EQ(CheckSmppSubmitAsyncQ(
                  fd, Response(command::kSubmitSmResp, 0, record.sequenceNumber, "late")),
              0);
    EXPECT_NE(home_.DebugLog().find("Error sending data during SMPPSubmitMessage"),
              std::string::npos);
}

TEST_F(AsyncSubmitTest, MessageThatCannotBeBuiltCompletesWithItsStatus) {
    SocketPair link = SocketPair::Make();
    SmppPendingSubmit record = GatewayRecord("GW-TOOBIG");
    const UnlinkAtEnd guard{&record};

    // 5000 characters do not fit a 4096-byte PDU, even as message_payload.
    const int result =
        SubmitMessageAsync(Link{link.near.Get()}, kSection, Text(std::string(5000, 'a')), &record);
    // A positive result is the build status. It is stored in the record, which completes at once,
    // and no bytes reach the far end.
    EXPECT_GT(result, 0);
    EXPECT_EQ(record.status, result);
    EXPECT_EQ(IsComplete(record), 1);
    EXPECT_TRUE(ReadWaiting(link.far.Get()).empty());
}

}  // namespace
}  // namespace msgrelay::smpp
