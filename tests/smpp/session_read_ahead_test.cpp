// The reader's read-ahead buffer against a raw peer on a socket pair: PDUs that share a segment,
// a PDU cut across segments with another behind it, a descriptor number that comes to name
// another socket while bytes of the old one are held, and probes that must count held bytes.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "session_peer.h"
#include "smpp/callbacks.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/reader.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::Concat;
using testpeer::HeaderOf;
using testpeer::MessagePdu;
using testpeer::SocketPair;

Bytes SubmitResponse(uint32_t sequence, const char* messageId) {
    Pdu pdu;
    pdu.header = {0, command::kSubmitSmResp, 0, sequence};
    pdu.message_id = messageId;
    return testpeer::Encoded(pdu);
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// Command id and sequence of every PDU the library has sent so far.
std::vector<std::pair<uint32_t, uint32_t>> Sent(const SocketPair& pair) {
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    while (auto pdu = pair.Read(0)) {
        sent.emplace_back(HeaderOf(*pdu).command_id, HeaderOf(*pdu).sequence_number);
    }
    return sent;
}

int AcceptInbound(const char*, const char*, const char*, int, int, const char*, const char*,
                  unsigned, int, const char*, char*) {
    return 1;
}

// Takes every message but one whose text is "no", which it refuses with ESME_RX_T_APPN.
int RefuseNo(const char*, const char*, const char*, int, int, const char*, const char* message,
             unsigned, int, const char*, char*) {
    return std::strcmp(message, "no") == 0 ? -0x64 : 1;
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\nDebug=No\r\n[SMPP]\r\n");
    }
    void TearDown() override { SetClientReceiveCallback(nullptr); }

    // Waits up to `seconds` for the submit_sm response with `sequence` on `socket`.
    int Await(int socket, uint32_t sequence, int seconds) {
        return WaitForResponseSMPP(Link{socket, nullptr}, "SMPP - test",
                                   {command::kSubmitSm, sequence}, response_, seconds,
                                   ReaderMode::kClient, "", &linkError_);
    }
    // A zero-timeout pass awaiting nothing, as before every request.
    void Pending(int socket) {
        std::vector<uint8_t> scratch;
        WaitForResponseSMPP(Link{socket, nullptr}, "SMPP - test", {}, scratch, 0,
                            ReaderMode::kClient, "", &linkError_);
    }

    testing::TempDir home_;
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    std::vector<uint8_t> response_;
    int linkError_ = 0;
};

TEST_F(ReadAheadTest, PdusSharingOneSegmentAreHandedOutInOrderByLaterCalls) {
    SocketPair pair;
    const Bytes first = SubmitResponse(2, "id-2");
    const Bytes second = SubmitResponse(3, "id-3");
    pair.Write(Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 1), first, second}));
    pair.ClosePeer();  // the end of the stream right behind them

    ASSERT_EQ(Await(pair.lib(), 2, 5), 1);
    EXPECT_EQ(response_, first);
    // The third PDU has left the socket with the others; held bytes still count as waiting,
    // though the peer has gone.
    EXPECT_EQ(pair.UnreadByLib(), 0);
    EXPECT_TRUE(CheckLinkStatus(pair.link()));

    ASSERT_EQ(Await(pair.lib(), 3, 5), 1);
    EXPECT_EQ(response_, second);
    EXPECT_EQ(linkError_, 0);
    EXPECT_FALSE(CheckLinkStatus(pair.link()));  // now only the end of the stream is left
}

TEST_F(ReadAheadTest, PduCutAcrossSegmentsWaitsForItsRestWithAnotherBehindIt) {
    const Bytes cut = SubmitResponse(11, "cut-across");
    const Bytes behind = SubmitResponse(12, "behind");
    // Where the first segment ends inside `cut`: in its length, just after it, in the header,
    // in the body.
    for (const size_t split :
         {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{16}, cut.size() - 1}) {
        SCOPED_TRACE(split);
        SocketPair pair;
        linkError_ = 0;
        pair.Write(Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 10), Slice(cut, 0, split)}));
        // A zero-timeout pass handles the whole PDU and returns at once, holding the piece.
        Pending(pair.lib());
        EXPECT_EQ(Sent(pair),
                  (std::vector<std::pair<uint32_t, uint32_t>>{{command::kEnquireLinkResp, 10}}));
        EXPECT_EQ(pair.UnreadByLib(), 0);

        pair.Write(Concat({Slice(cut, split, cut.size()), behind}));
        ASSERT_EQ(Await(pair.lib(), 11, 5), 1);
        EXPECT_EQ(response_, cut);
        ASSERT_EQ(Await(pair.lib(), 12, 5), 1);
        EXPECT_EQ(response_, behind);
        EXPECT_EQ(linkError_, 0);
    }
}

TEST_F(ReadAheadTest, ZeroTimeoutPassServesHeldPdusWhileTheSocketIsIdle) {
    SetClientReceiveCallback(AcceptInbound);
    SocketPair pair;
    Bytes input;
    for (uint32_t sequence = 1; sequence <= 8; ++sequence) {
        const Bytes message = MessagePdu(command::kDeliverSm, sequence);
        input.insert(input.end(), message.begin(), message.end());
    }
    pair.Write(input);
    Pending(pair.lib());  // stops after six counted messages
    ASSERT_EQ(Sent(pair).size(), 6u);
    ASSERT_EQ(pair.UnreadByLib(), 0);  // the last two are held, the socket has nothing

    Pending(pair.lib());
    EXPECT_EQ(Sent(pair), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {command::kDeliverSmResp, 7}, {command::kDeliverSmResp, 8}}));
    EXPECT_EQ(linkError_, 0);
}

// Answers to a burst of messages read in one receive are sent together after the last message
// of the burst; whatever follows the burst (the start of a message still arriving, a request of
// another kind, nothing) must not keep them back until the reader's wait ends.
TEST_F(ReadAheadTest, AnswersToABurstGoOutBeforeTheReaderWaitsAgain) {
    SetClientReceiveCallback(RefuseNo);
    const Bytes following = MessagePdu(command::kDeliverSm, 5, "later");
    struct Tail {
        const char* name;
        Bytes bytes;
        std::vector<std::pair<uint32_t, uint32_t>> extraAnswers;
    };
    const std::vector<Tail> tails = {
        {"part of the next message", Slice(following, 0, following.size() - 3), {}},
        {"an enquire_link", EncodeHeaderOnly(command::kEnquireLink, 0, 4),
         {{command::kEnquireLinkResp, 4}}},
        {"nothing", {}, {}},
    };
    for (const Tail& tail : tails) {
        SCOPED_TRACE(tail.name);
        SocketPair pair;
        pair.Write(Concat({MessagePdu(command::kDeliverSm, 1, "a"),
                           MessagePdu(command::kDataSm, 2), MessagePdu(command::kDeliverSm, 3, "no"),
                           tail.bytes}));
        std::atomic<bool> returned{false};
        std::thread reader([&] {
            Await(pair.lib(), 99, 30);  // nothing answers 99: the reader waits until the end
            returned = true;
        });
        std::vector<std::pair<uint32_t, uint32_t>> answers;
        std::vector<uint32_t> statuses;
        while (auto pdu = pair.Read(2000)) {
            answers.emplace_back(HeaderOf(*pdu).command_id, HeaderOf(*pdu).sequence_number);
            statuses.push_back(HeaderOf(*pdu).command_status);
            if (answers.size() == 3 + tail.extraAnswers.size()) {
                break;
            }
        }
        EXPECT_FALSE(returned);  // the answers came while the reader was still waiting
        pair.ClosePeer();        // the end of the stream ends its wait
        reader.join();
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{command::kDeliverSmResp, 1},
                                                               {command::kDataSmResp, 2},
                                                               {command::kDeliverSmResp, 3}};
        expected.insert(expected.end(), tail.extraAnswers.begin(), tail.extraAnswers.end());
        EXPECT_EQ(answers, expected);
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(statuses[0], 0u);
        EXPECT_EQ(statuses[1], 0u);
        EXPECT_EQ(statuses[2], 0x64u);
    }
}

// A gateway slow to take messages: each takes 20 ms, and the callback notes how many answer
// bytes the SMSC could read when it was called.
int slowPeer = -1;
std::vector<int> answerBytesAtCall;
int TakeSlowly(const char*, const char*, const char*, int, int, const char*, const char*,
               unsigned, int, const char*, char*) {
    int waiting = 0;
    ioctl(slowPeer, FIONREAD, &waiting);
    answerBytesAtCall.push_back(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 1;
}

// Answers are held back for a burst only while the gateway takes its messages quickly: once
// they have waited 10 ms they go out before the next message is handed over, so a slow
// gateway keeps the answers to stored messages back for at most one message more.
TEST_F(ReadAheadTest, AnswersHeldForABurstDoNotWaitForASlowGateway) {
    SetClientReceiveCallback(TakeSlowly);
    SocketPair pair;
    slowPeer = pair.peer();
    answerBytesAtCall.clear();
    Bytes burst;
    for (uint32_t sequence = 1; sequence <= 5; ++sequence) {
        const Bytes message = MessagePdu(command::kDeliverSm, sequence);
        burst.insert(burst.end(), message.begin(), message.end());
    }
    pair.Write(burst);
    Pending(pair.lib());
    const std::vector<std::pair<uint32_t, uint32_t>> sent = Sent(pair);
    ASSERT_EQ(sent.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i], std::make_pair(command::kDeliverSmResp, i + 1));
    }
    // When message n (from the third on) is handed over, the answers to the messages before the
    // one in hand have gone out: 17 bytes each.
    ASSERT_EQ(answerBytesAtCall.size(), 5u);
    for (size_t n = 3; n <= 5; ++n) {
        EXPECT_GE(answerBytesAtCall[n - 1], static_cast<int>(17 * (n - 2))) << "message " << n;
    }
}

TEST_F(ReadAheadTest, HeldBytesNeverReachAnotherSocketOnTheSameDescriptor) {
    const Bytes theirs = SubmitResponse(21, "old-connection");
    const Bytes ours = SubmitResponse(21, "new-connection");
    enum class Reuse { kDup2OverOpen, kCloseThenReopen };
    for (const Reuse reuse : {Reuse::kDup2OverOpen, Reuse::kCloseThenReopen}) {
        SCOPED_TRACE(static_cast<int>(reuse));
        SocketPair old;
        linkError_ = 0;
        const int number = old.lib();
        // A whole PDU and the start of the next are read ahead on the old connection.
        old.Write(Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 20), Slice(theirs, 0, 9)}));
        Pending(number);
        ASSERT_EQ(Sent(old).size(), 1u);

        SocketPair fresh;
        if (reuse == Reuse::kCloseThenReopen) {
            ASSERT_EQ(close(number), 0);
        }
        ASSERT_EQ(dup2(fresh.lib(), number), number);  // `number` now names the new socket
        fresh.CloseLib();
        fresh.Write(ours);

        ASSERT_EQ(Await(number, 21, 5), 1);
        EXPECT_EQ(response_, ours);
        EXPECT_EQ(linkError_, 0);
        EXPECT_TRUE(CheckLinkStatus(Link{number, nullptr}));
    }
}

TEST_F(ReadAheadTest, BadLengthBehindAWholePduIsRefusedAfterIt) {
    SocketPair pair;
    const Bytes bad = {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x15,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31};
    pair.Write(Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 30), bad,
                       EncodeHeaderOnly(command::kEnquireLink, 0, 32)}));
    EXPECT_EQ(Await(pair.lib(), 99, 5), 0);
    EXPECT_EQ(linkError_, 1);
    // The enquire_link before it is answered; nothing after the broken boundary is read as a PDU.
    EXPECT_EQ(Sent(pair), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {command::kEnquireLinkResp, 30}, {command::kGenericNack, 0x31}}));
}

}  // namespace
}  // namespace msgrelay::smpp
