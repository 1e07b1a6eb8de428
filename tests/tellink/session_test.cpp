// The session layer over a loopback connection to the tiny CIMD SMSC: odd packet numbers that
// wrap, responses matched by packet number, and bad frames from the SMSC answered with the
// right refusal without losing the link.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "tellink/cimd_callbacks.h"
#include "tellink/cimd_session.h"
#include "tellink/tellink.h"
#include "tiny_cimd_smsc.h"

namespace msgrelay::tellink {
namespace {

using testing::SmscFrame;
using testing::TinySmsc;
using namespace std::chrono_literals;

// The late-response test shortens the 10 s default to 300 ms so its first submission times out
// quickly.
SessionSettings Settings(std::chrono::milliseconds timeout = 10s) {
    SessionSettings settings;
    settings.route = "CIMD - test";
    settings.timeout = timeout;
    return settings;
}

// These submissions differ only in the recipient, which the responses in the late test echo in
// parameter 021.
SubmitRequest To(const char* recipient) {
    return SubmitRequest{.sender = "1234", .recipient = recipient, .message = "hi"};
}

TEST(CimdSession, PacketNumbersAreOddFrom001AndWrapAfter255) {
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings());
    // Packet i is 1 + 2i up to i = 127, which gives 255. The 130 calls reach i = 128 and 129,
    // which must wrap to 1 and 3.
    constexpr int kCount = 130;
    // Each Alive waits for its response, so the calls run in order on their own thread while this
    // thread reads and answers each one.
    auto alives = std::async(std::launch::async, [&] {
        std::vector<int> results;
        for (int i = 0; i < kCount; ++i) {
            results.push_back(session.Alive());
        }
        return results;
    });
    std::vector<int> packets;
    for (int i = 0; i < kCount; ++i) {
        const std::optional<SmscFrame> alive = smsc.Read();
        ASSERT_TRUE(alive);
        EXPECT_EQ(alive->op, 40);
        packets.push_back(alive->packet);
        smsc.Respond(*alive);
    }
    for (int result : alives.get()) {
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(packets[0], 1);
    EXPECT_EQ(packets[1], 3);
    EXPECT_EQ(packets[127], 255);
    EXPECT_EQ(packets[128], 1);
    EXPECT_EQ(packets[129], 3);
}

TEST(CimdSession, LateResponseOfATimedOutSubmissionIsNotTakenForTheNext) {
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings(300ms));

    std::string id;
    // Nothing answers within 300 ms, so Submit returns TELLINK_NO_RESPONSE. Its frame is still
    // read so it can be answered late below.
    EXPECT_EQ(session.Submit(To("111"), &id), TELLINK_NO_RESPONSE);
    const std::optional<SmscFrame> late = smsc.Read();
    ASSERT_TRUE(late);

    // The late answer is sent before the right one, so the session must skip it by packet number
    // and return 222:141214031500.
    auto submitted = std::async(std::launch::async, [&] {
        std::string second;
        const int status = session.Submit(To("222"), &second);
        return std::make_pair(status, second);
    });
    const std::optional<SmscFrame> next = smsc.Read();
    ASSERT_TRUE(next);
    EXPECT_NE(next->packet, late->packet);
    smsc.Respond(*late, {{21, "111"}, {60, "141214031459"}});
    smsc.Respond(*next, {{21, "222"}, {60, "141214031500"}});
    const auto [status, second] = submitted.get();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second, "222:141214031500");
}

TEST(CimdSession, ANackOrGeneralErrorResponseFailsTheSubmissionWithItsCode) {
    struct Case {
        const char* name;
        int op;  // 0: the submit's own response
        testing::Params params;
        int expected;
    };
    const Case cases[] = {
        {"submit response with an error code", 0, {{900, "300"}, {901, "bad number"}}, 300},
        {"nack without a code", 99, {}, 2},
        {"general error response", 98, {{900, "001"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinySmsc smsc;
        Session session(smsc.gatewayFd(), 1, "smsc");
        session.Configure(Settings());
        auto submitted = std::async(std::launch::async, [&] {
            std::string id = "untouched";
            const int status = session.Submit(To("111"), &id);
            return std::make_pair(status, id);
        });
        const std::optional<SmscFrame> submit = smsc.Read();
        ASSERT_TRUE(submit);
        // Case op 0 sends the submit's own response, 53. A nack (99) without a code is expected as
        // 2, and a general error (98) with 001 as 1. In every case the id is left unchanged.
        smsc.Send(c.op == 0 ? submit->op + 50 : c.op, submit->packet, c.params);
        const auto [status, id] = submitted.get();
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(id, "untouched");
    }
}

std::mutex receivedMutex;
// RecordMessage appends each message text here and returns 1 to accept it.
std::vector<std::string> receivedMessages;  // guarded by receivedMutex

int RecordMessage(const char*, const char*, const char*, int, int, const char*, const char* message,
                  unsigned, int, const char*, char*) {
    std::lock_guard lock(receivedMutex);
    receivedMessages.emplace_back(message);
    return 1;
}

TEST(CimdSession, BadFramesFromTheSmscAreRefusedAndTheLinkGoesOn) {
    {
        // Both the list and the callback are global, so the list is cleared first and the callback
        // is cleared again at the end.
        std::lock_guard lock(receivedMutex);
        receivedMessages.clear();
    }
    SetReceiveCallbackEx(RecordMessage);
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings());

    const testing::Params deliver = {{21, "4412"}, {23, "0612345678"}, {33, "ok"}};
    std::string badChecksum = TinySmsc::Frame(20, 2, deliver);
    // The second-to-last byte is the last checksum character before ETX; flipping its low bit
    // makes the checksum mismatch.
    badChecksum[badChecksum.size() - 2] ^= 1;
    struct Case {
        const char* name;
        std::string frame;
        int op;  // of the refusal
        int packet;
        const char* ec;  // "<absent>" for none
    };
    // Each bad frame draws its own refusal with the same packet number. A bad checksum gets a nack
    // with no code, and an unknown operation a general error 001. The rest get the response to
    // that operation (op + 50): 003 for a foreign parameter, 002 for a malformed or missing one,
    // and 001 for a submission from the SMSC.
    const Case cases[] = {
        {"bad checksum: nack", badChecksum, 99, 2, "<absent>"},
        {"unknown operation: general error", TinySmsc::Frame(17, 4, {}), 98, 4, "001"},
        {"a parameter a message does not carry", TinySmsc::Frame(20, 6, {{10, "x"}}), 70, 6, "003"},
        {"a malformed parameter", TinySmsc::Frame(20, 8, {{21, "44x"}}), 70, 8, "002"},
        {"a status report without status code", TinySmsc::Frame(23, 10, {{60, "1"}}), 73, 10,
         "002"},
        {"a submission the gateway does not take", TinySmsc::Frame(3, 12, {{21, "1"}}), 53, 12,
         "001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading noise must be skipped, and yield returns 0 every time, so no bad frame drops
        // the link.
        smsc.SendRaw("noise" + c.frame);
        ASSERT_EQ(session.Yield(1000, ""), 0);
        const std::optional<SmscFrame> answer = smsc.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->op, c.op);
        EXPECT_EQ(answer->packet, c.packet);
        EXPECT_EQ(answer->Param(900), c.ec);
    }
    // The good frame after them all is served.
    smsc.Send(20, 14, deliver);
    ASSERT_EQ(session.Yield(1000, ""), 0);
    const std::optional<SmscFrame> ack = smsc.Read();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->op, 70);
    EXPECT_EQ(ack->packet, 14);
    EXPECT_EQ(ack->Param(900), "<absent>");
    std::lock_guard lock(receivedMutex);
    // The bad-checksum deliver also carried ok, so a single ok shows that only the good frame
    // reached the callback.
    EXPECT_EQ(receivedMessages, std::vector<std::string>{"ok"});
    SetReceiveCallbackEx(nullptr);
}

}  // namespace
}  // namespace msgrelay::tellink
