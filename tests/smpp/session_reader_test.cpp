// WaitForResponseSMPP against a raw peer on a socket pair: which PDU counts as the awaited
// response, what the reader answers by itself, broken and cut-off streams, assembly of a PDU
// that trickles in, and the limit of a zero-timeout pass.
#include "smpp/reader.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec_test_hex.h"
#include "session_peer.h"
#include "smpp/callbacks.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/reader_answers.h"
#include "support/test_support.h"

namespace msgrelay::smpp {
namespace {

using testpeer::Bytes;
using testpeer::Concat;
using testpeer::HeaderOf;
using testpeer::MessagePdu;
using testpeer::SocketPair;

// Writes the four header fields big-endian, most significant octet first, so a length of 20
// becomes 00 00 00 14. The length is taken as given and not checked against any body, which lets
// tests state lengths that are too short, too long or longer than the bytes that follow.
Bytes Header(uint32_t length, uint32_t id, uint32_t status, uint32_t sequence) {
    Bytes out;
    for (uint32_t value : {length, id, status, sequence}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return out;
}

// A submit_sm_resp as the peer would send it, carrying messageId; the status defaults to 0, the
// SMPP success code.
Bytes SubmitResponse(uint32_t sequence, const char* messageId, uint32_t status = 0) {
    Pdu pdu;
    pdu.header = {0, command::kSubmitSmResp, status, sequence};
    pdu.message_id = messageId;
    return testpeer::Encoded(pdu);
}

// What the peer got back: command id, status, sequence.
struct Answer {
    // The fields are compared in the order of the header: command id, status, sequence.
    uint32_t id;
    uint32_t status;
    uint32_t sequence;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of answers at once.
    friend bool operator==(const Answer&, const Answer&) = default;
};

// gtest calls PrintTo when a failure message shows an Answer; hex output makes the command ids
// read like the SMPP constants.
void PrintTo(const Answer& a, std::ostream* os) {
    *os << std::hex << "{" << a.id << ", " << a.status << ", " << a.sequence << "}";
}

// Everything the library has sent so far (its answers are written before the call returns).
std::vector<Answer> AnswersSent(const SocketPair& pair) {
    std::vector<Answer> answers;
    // Reads with a zero wait until nothing more is there, so it collects only what was already
    // written and never blocks on a quiet socket.
    while (auto pdu = pair.Read(0)) {
        const PduHeader header = HeaderOf(*pdu);
        answers.push_back({header.command_id, header.command_status, header.sequence_number});
    }
    return answers;
}

// Counts AcceptInbound calls; SetUp resets it to 0 for each test.
std::atomic<int> inboundCalls{0};

// Accepts every message and answers a submit_sm / data_sm with the id "SMSC-ID".
int AcceptInbound(const char*, const char*, const char*, int, int, const char*, const char*,
                  unsigned, int, const char*, char* options) {
    ++inboundCalls;
    // The options string handed back carries the id that the tests expect in submit_sm_resp and
    // data_sm_resp answers; returning 1 accepts the message.
    std::strcpy(options, "SMSCMsgId=SMSC-ID");
    return 1;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A minimal config with debug off is written into the temporary home that homeEnv_ points
        // MSGRELAY_HOME at.
        testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\nDebug=No\r\n[SMPP]\r\n");
        inboundCalls = 0;
    }
    void TearDown() override {
        // The callbacks are set through free functions and outlive the fixture, so each test
        // clears them to keep its handlers out of the next one.
        SetClientReceiveCallback(nullptr);
        SetServerReceiveCallback(nullptr);
        SetServerActivityCallback(nullptr);
    }

    // Runs the reader on the fixture's link; request names the command and sequence whose response
    // ends the wait, and an empty request awaits nothing.
    int Wait(AwaitedRequest request, int timeoutSeconds, ReaderMode mode = ReaderMode::kClient) {
        return WaitForResponseSMPP(pair_.link(), "SMPP - test", request, response_, timeoutSeconds,
                                   mode, "client", &linkError_);
    }

    testing::TempDir home_;
    // Declared after home_, so home_ is built first and its path exists when the variable is set.
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    SocketPair pair_;
    std::vector<uint8_t> response_;
    // Set by the reader to 1 when the link breaks; every test here starts it at 0.
    int linkError_ = 0;
};

// Each case writes its input before the call, and a zero timeout makes the reader handle only what
// is already there.
TEST_F(ReaderTest, OnlyTheResponseToOurRequestEndsTheWait) {
    struct Case {
        const char* what;
        AwaitedRequest request;
        Bytes input;
        int result;
        // The status column is checked only when result is 1.
        uint32_t status;  // ResponseStatus when result is 1
        std::vector<Answer> answers;
    };
    // A result of 1 means the awaited response was found and copied into response; 0 means the
    // pass ended without it.
    const Case cases[] = {
        {"the peer's enquire_link carrying our sequence is answered and the wait goes on",
         {command::kSubmitSm, 7},
         Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 7), SubmitResponse(7, "m1")}),
         1,
         0,
         {{command::kEnquireLinkResp, 0, 7}}},
        {"a generic_nack with our sequence ends the wait with its status",
         {command::kSubmitSm, 9},
         EncodeHeaderOnly(command::kGenericNack, 0x45, 9),
         1,
         0x45,
         {}},
        {"a generic_nack claiming status 0 is a system error, never a success",
         {command::kSubmitSm, 9},
         EncodeHeaderOnly(command::kGenericNack, 0, 9),
         1,
         status::kSysErr,
         {}},
        {"a submit_sm_resp with status travels as it is",
         {command::kSubmitSm, 10},
         SubmitResponse(10, "", 0x58),
         1,
         0x58,
         {}},
        {"a stray response with sequence 0 is not taken for ours",
         {command::kSubmitSm, 3},
         SubmitResponse(0, "never-sent"),
         0,
         0,
         {}},
        {"our sequence on a response to another command is not ours",
         {command::kEnquireLink, 4},
         SubmitResponse(4, "x"),
         0,
         0,
         {}},
        {"the right command with another sequence is not ours",
         {command::kEnquireLink, 4},
         EncodeHeaderOnly(command::kEnquireLinkResp, 0, 5),
         0,
         0,
         {}},
        {"an unknown request is refused with generic_nack 3",
         {command::kEnquireLink, 4},
         EncodeHeaderOnly(0x00000003 /* query_sm */, 0, 11),
         0,
         0,
         {{command::kGenericNack, status::kInvCmdId, 11}}},
        {"an inbound message without a receive callback gets generic_nack 3",
         {},
         MessagePdu(command::kDeliverSm, 12),
         0,
         0,
         {{command::kGenericNack, status::kInvCmdId, 12}}},
        {"a bind sent to a client link is an unknown command",
         {},
         testpeer::BindPdu(command::kBindTransmitter, 13, "x", "y", 0x34),
         0,
         0,
         {{command::kGenericNack, status::kInvCmdId, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own socket pair so no leftover bytes reach the next case.
        SocketPair pair;
        std::vector<uint8_t> response;
        int linkError = 0;
        pair.Write(c.input);
        EXPECT_EQ(WaitForResponseSMPP(pair.link(), "SMPP - test", c.request, response, 0,
                                      ReaderMode::kClient, "", &linkError),
                  c.result);
        if (c.result == 1) {
            // Confirms that the PDU that ended the wait carries the awaited sequence.
            EXPECT_EQ(HeaderOf(response).sequence_number, c.request.sequenceNumber);
            EXPECT_EQ(ResponseStatus(response), c.status);
        }
        EXPECT_EQ(AnswersSent(pair), c.answers);
        EXPECT_EQ(linkError, 0);
        // Zero unread bytes shows the reader consumed every PDU, including those it did not take
        // as the response.
        EXPECT_EQ(pair.UnreadByLib(), 0);
    }
}

TEST_F(ReaderTest, InboundMessagesAreHandedOverAndAnsweredByKind) {
    SetClientReceiveCallback(AcceptInbound);
    // A deliver_sm whose service_type runs past the end of the PDU: its length is sound, so
    // the stream stays in step, and an SMSC link takes it like any cut-off message: answered
    // with status 0 and handed over with the fields that were complete (none).
    const Bytes cutOff =
        Concat({Header(20, command::kDeliverSm, 0, 24), Bytes{'a', 'b', 'c', 'd'}});
    // Length 20 is the 16-octet header plus the four octets 'a' to 'd', and service_type has no
    // terminating NUL. This assertion makes sure the codec really refuses the form, so the
    // refused-message path is what gets tested.
    ASSERT_NE(Decode(cutOff).status, 0u);

    // Four PDUs arrive in one write, with sequences 21 to 24 in that order.
    pair_.Write(Concat({MessagePdu(command::kDeliverSm, 21), MessagePdu(command::kSubmitSm, 22),
                        MessagePdu(command::kDataSm, 23), cutOff}));
    // With no request pending, the pass handles all four PDUs and returns 0.
    EXPECT_EQ(Wait({}, 0), 0);

    struct Expected {
        uint32_t id;
        uint32_t status;
        uint32_t sequence;
        std::string messageId;
    };
    const Expected expected[] = {
        {command::kDeliverSmResp, 0, 21, ""},  // a deliver_sm_resp never carries an id
        {command::kSubmitSmResp, 0, 22, "SMSC-ID"},
        {command::kDataSmResp, 0, 23, "SMSC-ID"},
        {command::kDeliverSmResp, 0, 24, ""},
    };
    for (const Expected& e : expected) {
        const auto answer = pair_.Read(0);
        ASSERT_TRUE(answer.has_value()) << e.sequence;
        const DecodeResult decoded = Decode(*answer);
        ASSERT_EQ(decoded.outcome, DecodeOutcome::kComplete) << e.sequence;
        // 17 is the 16-octet header plus the NUL of an empty message_id; with "SMSC-ID", seven
        // characters, the length is 24.
        EXPECT_EQ(decoded.pdu.header, (PduHeader{static_cast<uint32_t>(17 + e.messageId.size()),
                                                 e.id, e.status, e.sequence}));
        EXPECT_EQ(decoded.pdu.message_id, e.messageId);
    }
    // All four messages reach the callback, the cut-off one included.
    EXPECT_EQ(inboundCalls.load(), 4);
}

// One record per AcceptInbound-style call, keeping the fields the reader handed over.
struct Handed {
    std::string source, destination, udh, message;
    unsigned flags;
    std::string receiptId;
};
// The callback receives no context, so what it sees is kept in this global, which each iteration
// clears.
std::vector<Handed> handed;

int RecordInbound(const char*, const char* source, const char* destination, int, int,
                  const char* udh, const char* message, unsigned flags, int, const char* receiptId,
                  char* options) {
    // The C strings are copied into std::string so each record does not depend on the reader's
    // buffers after the call.
    handed.push_back({source, destination, udh, message, flags, receiptId});
    std::strcpy(options, "SMSCMsgId=SMSC-ID");
    return 1;
}

TEST_F(ReaderTest, FormsTheCodecRefusesAreAnsweredWithStatusZeroAndHandedOver) {
    // What SMSCs really send (codec_test_hex.h): a stray octet before the TLVs, a one-octet
    // sar_msg_ref_num, a two-octet message_state, a body cut after destination_addr. The SMSC
    // gets status 0 and the gateway gets what each one carries.
    SetClientReceiveCallback(RecordInbound);
    for (const test::InboundForm& form : test::InboundForms()) {
        SCOPED_TRACE(form.name);
        handed.clear();
        // Each form is a raw PDU given as hex and written exactly as an SMSC would send it.
        const Bytes pdu = test::Bytes(form.hex);
        const PduHeader header = HeaderOf(pdu);
        pair_.Write(pdu);
        EXPECT_EQ(Wait({}, 0), 0);
        // Only the data_sm answer carries the callback's id; a deliver_sm_resp carries an empty
        // one.
        const std::string id = header.command_id == command::kDataSm ? "SMSC-ID" : "";
        const auto answer = pair_.Read(0);
        ASSERT_TRUE(answer.has_value());
        // The answer must match byte for byte the response built from the form's own command and
        // sequence.
        EXPECT_EQ(*answer, MessageResponse(header.command_id, 0, header.sequence_number, id));
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].source, form.source);
        EXPECT_EQ(handed[0].destination, form.destination);
        EXPECT_EQ(handed[0].udh, form.udhHex);
        EXPECT_EQ(handed[0].message, form.message);
        EXPECT_EQ(handed[0].flags, form.flags);
        EXPECT_EQ(handed[0].receiptId, form.receiptId);
        EXPECT_EQ(linkError_, 0);
    }
}

TEST_F(ReaderTest, CommandLengthOutOfRangeIsRefusedAndBreaksTheLink) {
    struct Case {
        const char* what;
        Bytes input;
        uint32_t nackSequence;
    };
    // 8 is shorter than the 16-octet header, and 4097 lies one past the 4096 limit. In the last
    // case only the four length octets arrive, so no sequence is known and the nack uses 0.
    const Case cases[] = {
        {"shorter than a header", Header(8, command::kEnquireLink, 0, 0x21), 0x21},
        {"one byte over the limit", Header(4097, command::kSubmitSm, 0, 0x22), 0x22},
        {"only the length arrived", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        std::vector<uint8_t> response;
        int linkError = 0;
        pair.Write(c.input);
        // Even with a 5-second timeout the call returns 0 at once on the bad length instead of
        // waiting.
        EXPECT_EQ(WaitForResponseSMPP(pair.link(), "", {command::kSubmitSm, 0x22}, response, 5,
                                      ReaderMode::kClient, "", &linkError),
                  0);
        // A length error marks the link broken as well as drawing the generic_nack.
        EXPECT_EQ(linkError, 1);
        EXPECT_EQ(
            AnswersSent(pair),
            (std::vector<Answer>{{command::kGenericNack, status::kInvCmdLen, c.nackSequence}}));
    }
}

TEST_F(ReaderTest, PduArrivingOneByteAtATimeIsAssembled) {
    // An enquire_link followed by the awaited response; both must be assembled from single bytes.
    const Bytes stream =
        Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 30), SubmitResponse(31, "slow-id")});
    // The writer sends one byte, then waits until the library has read it, so each read sees
    // exactly one new byte.
    std::thread writer([&] {
        for (uint8_t byte : stream) {
            pair_.Write(Bytes{byte});
            // Each byte is taken by the reader before the next one is written.
            testing::WaitFor([&] { return pair_.UnreadByLib() == 0; });
        }
    });
    // The 20-second timeout leaves room for the byte-by-byte writer to finish.
    const int result = Wait({command::kSubmitSm, 31}, 20);
    writer.join();
    ASSERT_EQ(result, 1);
    EXPECT_EQ(response_, SubmitResponse(31, "slow-id"));
    EXPECT_EQ(linkError_, 0);
    // The enquire_link is answered even though it was assembled byte by byte.
    EXPECT_EQ(AnswersSent(pair_), (std::vector<Answer>{{command::kEnquireLinkResp, 0, 30}}));
}

TEST_F(ReaderTest, PeerClosingMidPduBreaksTheLinkButBetweenPdusDoesNot) {
    const Bytes deliver = MessagePdu(command::kDeliverSm, 40);
    // Ten octets are fewer than a header, so the stream ends inside a PDU.
    pair_.Write(Bytes(deliver.begin(), deliver.begin() + 10));
    // Closing only the peer's write half makes the library see end of stream after the partial
    // PDU.
    shutdown(pair_.peer(), SHUT_WR);
    EXPECT_EQ(Wait({command::kSubmitSm, 41}, 5), 0);
    EXPECT_EQ(linkError_, 1);

    SocketPair idle;
    int linkError = 0;
    // The idle pair closes with nothing pending, so the end falls on a PDU boundary.
    idle.ClosePeer();
    EXPECT_EQ(WaitForResponseSMPP(idle.link(), "", {command::kSubmitSm, 1}, response_, 5,
                                  ReaderMode::kClient, "", &linkError),
              0);
    // An end between PDUs does not count as a link error, but CheckLinkStatus still reports the
    // link as down.
    EXPECT_EQ(linkError, 0);
    EXPECT_FALSE(CheckLinkStatus(idle.link()));
}

TEST_F(ReaderTest, PeerUnbindIsAnsweredAndShutsTheLink) {
    std::vector<std::pair<int, int>> activity;
    // The lambda must capture nothing to be taken as a callback, so it reaches the local vector
    // through this static pointer.
    static std::vector<std::pair<int, int>>* events = nullptr;
    events = &activity;
    SetServerActivityCallback([](int socket, int event) { events->emplace_back(socket, event); });
    // The library's socket is marked as a bound transceiver so the reader in kServerBound mode
    // treats it as a bound client.
    SetServerBindState(pair_.lib(), ServerBindState::kTransceiver);

    pair_.Write(EncodeHeaderOnly(command::kUnbind, 0, 50));
    // The unbind shares sequence 50 with the awaited enquire_link but does not end the wait as its
    // response; the call returns 0.
    EXPECT_EQ(Wait({command::kEnquireLink, 50}, 5, ReaderMode::kServerBound), 0);
    EXPECT_EQ(pair_.Read(0).value(), EncodeHeaderOnly(command::kUnbindResp, 0, 50));
    EXPECT_TRUE(pair_.PeerSeesEnd());
    // Two activity events, first 0 and then 1, are reported for the library's socket.
    EXPECT_EQ(activity, (std::vector<std::pair<int, int>>{{pair_.lib(), 0}, {pair_.lib(), 1}}));
    EXPECT_EQ(GetServerBindState(pair_.lib()), ServerBindState::kUnbound);
}

TEST_F(ReaderTest, ZeroTimeoutPassStopsAfterItsCountedLimit) {
    SetClientReceiveCallback(AcceptInbound);
    // The server callback writes the id "S" and returns 0.
    SetServerReceiveCallback([](const char*, const char*, const char*, const char*, int, int,
                                const char*, const char*, unsigned, int, const char*,
                                char* messageIdOut, const char*) {
        std::strcpy(messageIdOut, "S");
        return 0;
    });
    struct Case {
        ReaderMode mode;
        uint32_t messageCommand;
        size_t handled;  // the limit is "more than 5" (client) or "more than 3" (bound client)
    };
    // The client case feeds deliver_sm and the bound case submit_sm, each the message kind its
    // mode handles.
    const Case cases[] = {{ReaderMode::kClient, command::kDeliverSm, 6},
                          {ReaderMode::kServerBound, command::kSubmitSm, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SocketPair pair;
        SetServerBindState(pair.lib(), ServerBindState::kTransceiver);
        // enquire_links are answered without counting towards the limit
        Bytes input = Concat({EncodeHeaderOnly(command::kEnquireLink, 0, 100),
                              EncodeHeaderOnly(command::kEnquireLink, 0, 101)});
        for (uint32_t i = 0; i < 10; ++i) {
            // Ten messages follow, with sequences 1 to 10 in order.
            const Bytes message = MessagePdu(c.messageCommand, 1 + i);
            input.insert(input.end(), message.begin(), message.end());
        }
        pair.Write(input);
        std::vector<uint8_t> response;
        EXPECT_EQ(
            WaitForResponseSMPP(pair.link(), "SMPP - test", {}, response, 0, c.mode, "c", nullptr),
            0);
        const std::vector<Answer> answers = AnswersSent(pair);
        // Two enquire_link answers plus the limit, so 2 + 6 = 8 for the client and 2 + 4 = 6 for
        // the bound client.
        ASSERT_EQ(answers.size(), 2 + c.handled);
        EXPECT_EQ(answers[0].id, command::kEnquireLinkResp);
        EXPECT_EQ(answers[1].id, command::kEnquireLinkResp);
        // The sequences start at 1, so the last one answered equals the number handled.
        EXPECT_EQ(answers.back().sequence, c.handled);
        // The rest waits (read ahead or still in the socket) for the next passes, which take
        // it in order and at most the limit each.
        uint32_t next = static_cast<uint32_t>(c.handled) + 1;
        // Every further pass must answer at least one message and no more than the limit, in
        // order. For the client that leaves 4 for one pass; for the bound client it leaves 4 and
        // then 2.
        while (next <= 10) {
            WaitForResponseSMPP(pair.link(), "SMPP - test", {}, response, 0, c.mode, "c", nullptr);
            const std::vector<Answer> more = AnswersSent(pair);
            ASSERT_FALSE(more.empty()) << "a pass left message " << next << " unread";
            EXPECT_LE(more.size(), c.handled);
            for (const Answer& answer : more) {
                EXPECT_EQ(answer.sequence, next++);
            }
        }
        // After the last pass no byte is left unread by the library.
        EXPECT_EQ(pair.UnreadByLib(), 0);
    }
}

}  // namespace
}  // namespace msgrelay::smpp
