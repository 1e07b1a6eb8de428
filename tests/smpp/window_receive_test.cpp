// The asynchronous receive queue: which routes use it, queueing with its event, hand-over to the
// client receive callback by section, acknowledgement only on the connection that carried the
// message, and release of entries whose connection has gone.
//
// The SMSC end of each socket pair reads the acknowledgements as raw bytes; the expected
// responses are SMPP v3.4 layouts written out by hand (17 bytes: header and an empty
// message_id).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "acctstore/acctstore.h"
#include "codec_test_hex.h"
#include "smpp/callbacks.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/read_ahead.h"
#include "smpp/reader.h"
#include "smpp/receive_queue.h"
#include "window_test_support.h"

namespace msgrelay::smpp {
namespace {

using window_test::Bytes;
using window_test::GatewayHome;
using window_test::MoveNearTo;
using window_test::ReadWaiting;
using window_test::Response;
using window_test::SocketPair;

struct Received {
    std::string section, source, destination, message;
};

std::mutex receivedMutex;
std::vector<Received> received;  // guarded by receivedMutex

int RecordReceived(const char* section, const char* source, const char* destination, int, int,
                   const char*, const char* message, unsigned, int, const char*, char*) {
    std::lock_guard lock(receivedMutex);
    received.push_back({section, source, destination, message});
    return 0;
}

std::vector<Received> TakeReceived() {
    std::lock_guard lock(receivedMutex);
    return std::exchange(received, {});
}

// An inbound message as an SMSC sends it: source 447700900001 (TON 0, NPI 1), destination 12345,
// data_coding 0, the text as its short_message.
Bytes Inbound(uint32_t commandId, uint32_t sequence, const std::string& text = "hello") {
    Pdu pdu;
    pdu.header.command_id = commandId;
    pdu.header.sequence_number = sequence;
    pdu.source_addr_npi = 1;
    pdu.source_addr = "447700900001";
    pdu.dest_addr_npi = 1;
    pdu.destination_addr = "12345";
    if (commandId != command::kDataSm) {
        pdu.short_message.assign(text.begin(), text.end());
    }
    const EncodeResult encoded = Encode(pdu);
    EXPECT_EQ(encoded.status, status::kOk);
    return encoded.bytes;
}

// The acknowledgement: command_length 17, the response id, status 0, the sequence, a NUL.
Bytes Ack(uint32_t responseId, uint32_t sequence) {
    Bytes bytes = EncodeHeaderOnly(responseId, 0, sequence);
    bytes[3] = 17;
    bytes.push_back(0);
    return bytes;
}

class ReceiveQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeReceived();
        SetClientReceiveCallback(RecordReceived);
        before_ = ReceiveQueueSize();
    }

    // Every test leaves the process-wide queue as it found it: what is still pending is handed
    // over, and with the test's sockets closed every processed entry is an orphan.
    void TearDown() override {
        for (const std::string& section : sections_) {
            ReceiveFromAsyncQ(section);
        }
        links_.clear();
        CheckSmppReceiveAsyncQ(Link{}, "");
        SetClientReceiveCallback(nullptr);
        const ReceiveQueueCounts after = ReceiveQueueSize();
        EXPECT_EQ(after.pending, before_.pending);
        EXPECT_EQ(after.processed, before_.processed);
    }

    SocketPair& NewLink() {
        links_.push_back(SocketPair::Make());
        return links_.back();
    }
    const std::string& Section(const std::string& name) {
        sections_.push_back(name);
        return sections_.back();
    }

    // "SMPP - windowed" is a route whose link the reader queues for (a non-zero window).
    GatewayHome home_{
        "[SMSGW]\r\nAsyncReceiveMessages=Yes\r\n[SMPP - windowed]\r\nWindowSize=4\r\n"};
    std::deque<SocketPair> links_;  // stable addresses: tests hold references
    std::deque<std::string> sections_;
    ReceiveQueueCounts before_;
};

TEST(AsyncReceiveEnabledTest, NeedsTheGatewaySwitchAndANonZeroWindow) {
    struct Case {
        const char* gateway;
        const char* route;
        bool enabled;
    };
    const Case cases[] = {
        {"", "WindowSize=10\r\n", false},  // AsyncReceiveMessages defaults to No
        {"AsyncReceiveMessages=No\r\n", "WindowSize=10\r\n", false},
        {"AsyncReceiveMessages=Yes\r\n", "WindowSize=0\r\n", false},
        {"AsyncReceiveMessages=Yes\r\n", "", false},
        {"AsyncReceiveMessages=Yes\r\n", "WindowSize=abc\r\n", false},
        {"AsyncReceiveMessages=Yes\r\n", "WindowSize=10\r\n", true},
        {"AsyncReceiveMessages=1\r\n", "WindowSize=1\r\n", true},
    };
    for (const Case& c : cases) {
        GatewayHome home(std::string("[SMSGW]\r\n") + c.gateway + "[SMPP - r1]\r\n" + c.route);
        EXPECT_EQ(AsyncReceiveEnabled("SMPP - r1"), c.enabled) << c.gateway << c.route;
        EXPECT_FALSE(AsyncReceiveEnabled("SMPP - other")) << c.gateway << c.route;
    }
}

TEST_F(ReceiveQueueTest, QueuedMessageIsHandedOverThenAcknowledgedOnItsOwnLinkOnly) {
    const std::string& section = Section("SMPP - queue-a");
    SocketPair& link = NewLink();
    SocketPair& other = NewLink();
    InterfaceEvent* event = CreateEventForInterface("SmppReceiveAsync", section.c_str());
    ASSERT_NE(event, nullptr);

    EXPECT_EQ(AddToSmppReceiveAsyncQ(link.near.Get(), section, Inbound(command::kDeliverSm, 77)),
              1);
    EXPECT_EQ(WaitForInterfaceEvent(event, 0), 1);
    CloseEventForInterface(event);
    EXPECT_EQ(ReceiveQueueSize().pending, before_.pending + 1);

    // Nothing is acknowledged before the gateway has processed it.
    CheckSmppReceiveAsyncQ(Link{link.near.Get()}, section);
    EXPECT_TRUE(ReadWaiting(link.far.Get()).empty());

    EXPECT_EQ(ReceiveFromAsyncQ("smpp - QUEUE-A"), 1);  // the section without regard to case
    const std::vector<Received> got = TakeReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].section, section);
    EXPECT_EQ(got[0].source, "447700900001");
    EXPECT_EQ(got[0].destination, "12345");
    EXPECT_EQ(got[0].message, "hello");
    EXPECT_EQ(ReceiveFromAsyncQ(section), 0);  // handed over once

    // Another link's pass neither answers it nor drops it.
    CheckSmppReceiveAsyncQ(Link{other.near.Get()}, section);
    EXPECT_TRUE(ReadWaiting(other.far.Get()).empty());
    EXPECT_EQ(ReceiveQueueSize().processed, before_.processed + 1);

    CheckSmppReceiveAsyncQ(Link{link.near.Get()}, section);
    EXPECT_EQ(ReadWaiting(link.far.Get()), Ack(command::kDeliverSmResp, 77));
    EXPECT_EQ(ReceiveQueueSize().processed, before_.processed);
    EXPECT_NE(home_.DebugLog().find("Got a message to acknowledge"), std::string::npos);
}

TEST_F(ReceiveQueueTest, FormsTheCodecRefusesAreQueuedByTheReaderAndAnsweredWithStatusZero) {
    // The reader of a link with asynchronous receive queues what an SMSC sends as it queues any
    // message (codec_test_hex.h): the gateway gets each one, the SMSC an acknowledgement.
    const std::string& section = Section("SMPP - windowed");
    SocketPair& link = NewLink();
    const std::vector<test::InboundForm> forms = test::InboundForms();
    Bytes stream;
    Bytes acks;
    for (const test::InboundForm& form : forms) {
        const Bytes pdu = test::Bytes(form.hex);
        stream.insert(stream.end(), pdu.begin(), pdu.end());
        const PduHeader header = *DecodeHeader(pdu);
        const Bytes ack = Ack(ResponseIdFor(header.command_id), header.sequence_number);
        acks.insert(acks.end(), ack.begin(), ack.end());
    }
    ASSERT_EQ(send(link.far.Get(), stream.data(), stream.size(), 0),
              static_cast<ssize_t>(stream.size()));
    std::vector<uint8_t> scratch;
    WaitForResponseSMPP(Link{link.near.Get()}, section, {}, scratch, 0, ReaderMode::kClient, "",
                        nullptr);
    EXPECT_TRUE(ReadWaiting(link.far.Get()).empty()) << "answered before the gateway took them";

    EXPECT_EQ(ReceiveFromAsyncQ(section), static_cast<int>(forms.size()));
    const std::vector<Received> got = TakeReceived();
    ASSERT_EQ(got.size(), forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(forms[i].name);
        EXPECT_EQ(got[i].source, forms[i].source);
        EXPECT_EQ(got[i].destination, forms[i].destination);
        EXPECT_EQ(got[i].message, forms[i].message);
    }
    WaitForResponseSMPP(Link{link.near.Get()}, section, {}, scratch, 0, ReaderMode::kClient, "",
                        nullptr);
    EXPECT_EQ(ReadWaiting(link.far.Get()), acks);
}

TEST_F(ReceiveQueueTest, DealingWithAMessageWakesTheReaderOfItsConnection) {
    // The link's thread waits in the library (1 s in the gateway's receiver) while the SMSC
    // keeps only a few messages unanswered: an acknowledgement left for the end of that wait
    // would hold the route to one window per wait. The queue wakes that reader instead.
    const std::string& section = Section("SMPP - windowed");
    SocketPair& link = NewLink();
    const Link near{link.near.Get()};
    ASSERT_EQ(AddToSmppReceiveAsyncQ(near.socket, section, Inbound(command::kDeliverSm, 41)), 0);
    const std::shared_ptr<ReadAhead> connection = ConnectionReadAhead(near.socket);
    ASSERT_NE(connection, nullptr);
    const int wake = connection->WakeFd();
    ASSERT_GE(wake, 0);
    EXPECT_EQ(WaitReadable(near, 0, wake), WaitOutcome::kTimeout) << "woken before it was dealt with";

    EXPECT_EQ(ReceiveFromAsyncQ(section), 1);
    EXPECT_EQ(WaitReadable(near, 30000, wake), WaitOutcome::kWoken);
    connection->DrainWake();
    EXPECT_EQ(WaitReadable(near, 0, wake), WaitOutcome::kTimeout);
    CheckSmppReceiveAsyncQ(near, section);
    EXPECT_EQ(ReadWaiting(link.far.Get()), Ack(command::kDeliverSmResp, 41));

    // A reader in its wait gets the message, queues it, is woken and answers within that wait.
    const Bytes pdu = Inbound(command::kDeliverSm, 42);
    ASSERT_EQ(send(link.far.Get(), pdu.data(), pdu.size(), 0), static_cast<ssize_t>(pdu.size()));
    std::thread reader([&] {
        std::vector<uint8_t> scratch;
        WaitForResponseSMPP(near, section, {}, scratch, 30, ReaderMode::kClient, "", nullptr);
    });
    while (ReceiveFromAsyncQ(section) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pollfd answer{link.far.Get(), POLLIN, 0};
    EXPECT_EQ(poll(&answer, 1, 10000), 1);
    EXPECT_EQ(ReadWaiting(link.far.Get()), Ack(command::kDeliverSmResp, 42));
    shutdown(link.far.Get(), SHUT_WR);  // the SMSC closes: the reader's wait ends
    reader.join();
    EXPECT_EQ(TakeReceived().size(), 2u);
}

TEST_F(ReceiveQueueTest, EachMessageKindIsAnsweredWithItsOwnResponseInOrder) {
    const std::string& section = Section("SMPP - kinds");
    SocketPair& link = NewLink();
    EXPECT_EQ(AddToSmppReceiveAsyncQ(link.near.Get(), section, Inbound(command::kDataSm, 3)), 0)
        << "no event was created, so none could be set";
    AddToSmppReceiveAsyncQ(link.near.Get(), section, Inbound(command::kSubmitSm, 4));
    AddToSmppReceiveAsyncQ(link.near.Get(), section, Inbound(command::kDeliverSm, 0x7FFFFFFF));
    EXPECT_EQ(ReceiveFromAsyncQ(section), 3);

    CheckSmppReceiveAsyncQ(Link{link.near.Get()}, section);
    Bytes expected = Ack(command::kDataSmResp, 3);
    for (const Bytes& ack :
         {Ack(command::kSubmitSmResp, 4), Ack(command::kDeliverSmResp, 0x7FFFFFFF)}) {
        expected.insert(expected.end(), ack.begin(), ack.end());
    }
    EXPECT_EQ(ReadWaiting(link.far.Get()), expected);
}

TEST_F(ReceiveQueueTest, OnlyTheNamedSectionIsTaken) {
    const std::string& mine = Section("SMPP - mine");
    const std::string& theirs = Section("SMPP - theirs");
    SocketPair& link = NewLink();
    AddToSmppReceiveAsyncQ(link.near.Get(), theirs, Inbound(command::kDeliverSm, 1, "theirs"));
    AddToSmppReceiveAsyncQ(link.near.Get(), mine, Inbound(command::kDeliverSm, 2, "mine"));

    EXPECT_EQ(ReceiveFromAsyncQ(mine), 1);
    EXPECT_EQ(ReceiveQueueSize().pending, before_.pending + 1);
    CheckSmppReceiveAsyncQ(Link{link.near.Get()}, mine);
    EXPECT_EQ(ReadWaiting(link.far.Get()), Ack(command::kDeliverSmResp, 2));

    EXPECT_EQ(ReceiveFromAsyncQ(theirs), 1);
    CheckSmppReceiveAsyncQ(Link{link.near.Get()}, theirs);
    EXPECT_EQ(ReadWaiting(link.far.Get()), Ack(command::kDeliverSmResp, 1));
}

TEST_F(ReceiveQueueTest, EntriesOfAGoneConnectionAreReleasedUnanswered) {
    const std::string& section = Section("SMPP - gone");
    SocketPair& closed = NewLink();
    SocketPair& replaced = NewLink();
    SocketPair& alive = NewLink();
    AddToSmppReceiveAsyncQ(closed.near.Get(), section, Inbound(command::kDeliverSm, 1));
    AddToSmppReceiveAsyncQ(replaced.near.Get(), section, Inbound(command::kDeliverSm, 2));
    AddToSmppReceiveAsyncQ(alive.near.Get(), section, Inbound(command::kDeliverSm, 3));
    EXPECT_EQ(ReceiveFromAsyncQ(section), 3);
    EXPECT_EQ(ReceiveQueueSize().processed, before_.processed + 3);

    closed.near.Reset();
    // A new socket at the replaced link's descriptor is another connection.
    const int reused = replaced.near.Release();
    SocketPair& successor = NewLink();
    MoveNearTo(successor, reused);

    // A pass on the successor releases both orphans and answers nothing there.
    CheckSmppReceiveAsyncQ(Link{reused}, section);
    EXPECT_TRUE(ReadWaiting(successor.far.Get()).empty());
    EXPECT_TRUE(ReadWaiting(replaced.far.Get()).empty());
    EXPECT_EQ(ReceiveQueueSize().processed, before_.processed + 1);

    CheckSmppReceiveAsyncQ(Link{alive.near.Get()}, section);
    EXPECT_EQ(ReadWaiting(alive.far.Get()), Ack(command::kDeliverSmResp, 3));
}

// A message that reached the gateway is handed over even when its link dropped meanwhile; only
// its acknowledgement is given up.
TEST_F(ReceiveQueueTest, PendingMessageOfALostLinkIsStillHandedOverThenReleased) {
    const std::string& section = Section("SMPP - lost");
    SocketPair& link = NewLink();
    AddToSmppReceiveAsyncQ(link.near.Get(), section, Inbound(command::kDeliverSm, 9, "kept"));
    link.near.Reset();

    EXPECT_EQ(ReceiveFromAsyncQ(section), 1);
    const std::vector<Received> got = TakeReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "kept");
    EXPECT_EQ(ReceiveQueueSize().pending, before_.pending);
    EXPECT_EQ(ReceiveQueueSize().processed, before_.processed);
}

TEST_F(ReceiveQueueTest, WhatIsNoInboundMessageIsNotQueued) {
    const std::string& section = Section("SMPP - refused");
    SocketPair& link = NewLink();
    Bytes oversized = Inbound(command::kDeliverSm, 1);
    oversized.resize(kMaxPduSize + 1);
    const Bytes cases[] = {
        EncodeHeaderOnly(command::kEnquireLink, 0, 1),
        Response(command::kSubmitSmResp, 0, 1, "x"),
        Bytes{0, 0, 0, 16, 0, 0, 0, 5},  // shorter than a header
        oversized,
    };
    for (const Bytes& pdu : cases) {
        EXPECT_EQ(AddToSmppReceiveAsyncQ(link.near.Get(), section, pdu), 0);
    }
    SocketPair& closed = NewLink();
    const int gone = closed.near.Get();
    closed.near.Reset();
    EXPECT_EQ(AddToSmppReceiveAsyncQ(gone, section, Inbound(command::kDeliverSm, 1)), 0);
    EXPECT_EQ(ReceiveQueueSize().pending, before_.pending);
}

}  // namespace
}  // namespace msgrelay::smpp
