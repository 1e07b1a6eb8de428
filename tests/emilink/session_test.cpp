// The session layer over a loopback connection to the tiny SMSC: the window of TRNs, results
// matched by TRN, TRN wrap-around, and bad frames from the SMSC answered without losing the
// link.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "emilink/emilink.h"
#include "emilink/ucp_callbacks.h"
#include "emilink/ucp_session.h"
#include "tiny_smsc.h"

namespace msgrelay::emilink {
namespace {

using testing::FiveFields;
using testing::FiveIndex;
using testing::SmscFrame;
using testing::TinySmsc;
using namespace std::chrono_literals;

// A ten-second timeout by default. The late-result test passes 300 ms, so its first submission
// gives up quickly.
SessionSettings Settings(int window, std::chrono::milliseconds timeout = 10s) {
    SessionSettings settings;
    settings.route = "UCP - test";
    settings.windowSize = window;
    settings.timeout = timeout;
    return settings;
}

// Only sender, recipient and message are set; every other request field keeps its default.
SubmitRequest To(const char* recipient) {
    return SubmitRequest{.sender = "1234", .recipient = recipient, .message = "hi"};
}

TEST(Session, WindowOfTwoKeepsTwoSubmissionsOutstandingAndMatchesResultsByTrn) {
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings(2));

    int first = -1;
    int second = -1;
    // StartSubmit sends the frame and returns at once, filling in a handle. Await later collects
    // that submission's result by the same handle.
    ASSERT_EQ(session.StartSubmit(To("111"), &first), 0);
    ASSERT_EQ(session.StartSubmit(To("222"), &second), 0);
    EXPECT_EQ(session.unanswered(), 2u);
    const std::optional<SmscFrame> a = smsc.Read();
    const std::optional<SmscFrame> b = smsc.Read();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Field(FiveIndex("AdC")), "111");
    EXPECT_EQ(b->Field(FiveIndex("AdC")), "222");
    EXPECT_NE(a->Trn(), b->Trn());

    // A third submission waits for room in the window: nothing is sent until a result arrives.
    int third = -1;
    // With two unanswered, the third StartSubmit blocks until a result frees a slot, so it needs
    // its own thread.
    auto started =
        std::async(std::launch::async, [&] { return session.StartSubmit(To("333"), &third); });
    EXPECT_FALSE(smsc.Read(300ms).has_value());
    // Acking b, the second frame, first shows that results are matched by TRN rather than by
    // sending order.
    smsc.Ack(*b, "222:141214031500");  // answered out of order
    ASSERT_EQ(started.get(), 0);
    const std::optional<SmscFrame> c = smsc.Read();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Field(FiveIndex("AdC")), "333");
    // a's NACK arrives after c was sent. Each result is held for its handle until Await collects
    // it.
    smsc.Nack(*a, "24", "Message too long");
    smsc.Ack(*c, "333:141214031501");

    std::string id;
    // The SMSC's NACK code 24 comes back as ec::kMessageTooLong.
    EXPECT_EQ(session.Await(first, &id), ec::kMessageTooLong);
    EXPECT_EQ(session.Await(second, &id), 0);
    EXPECT_EQ(id, "222:141214031500");
    EXPECT_EQ(session.Await(third, &id), 0);
    EXPECT_EQ(id, "333:141214031501");
    EXPECT_EQ(session.unanswered(), 0u);
}

// Window 1 with a 300 ms timeout: the first Submit returns EMILINK_NO_RESPONSE. Its ACK then
// arrives just before the second's and must be ignored because its TRN differs.
TEST(Session, LateResultOfATimedOutSubmissionIsNotTakenForTheNext) {
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings(1, 300ms));

    std::string id;
    EXPECT_EQ(session.Submit(To("111"), &id), EMILINK_NO_RESPONSE);
    const std::optional<SmscFrame> late = smsc.Read();
    ASSERT_TRUE(late);

    auto submitted = std::async(std::launch::async, [&] {
        std::string second;
        const int status = session.Submit(To("222"), &second);
        return std::make_pair(status, second);
    });
    const std::optional<SmscFrame> next = smsc.Read();
    ASSERT_TRUE(next);
    // The timed-out TRN is not reused for the next submission, so the late answer cannot be
    // matched to it.
    EXPECT_NE(next->Trn(), late->Trn());
    smsc.Ack(*late, "111:late");
    smsc.Ack(*next, "222:141214031500");
    const auto [status, second] = submitted.get();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second, "222:141214031500");
}

TEST(Session, TrnRunsFrom00To99AndWraps) {
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings(1));
    // With window 1, each Alert waits for its ACK before the next is sent. The 102 TRNs are
    // therefore read in order: 0 through 99, then 0 and 1 again.
    auto alerts = std::async(std::launch::async, [&] {
        std::vector<int> results;
        for (int i = 0; i < 102; ++i) {
            results.push_back(session.Alert());
        }
        return results;
    });
    std::vector<int> trns;
    for (int i = 0; i < 102; ++i) {
        const std::optional<SmscFrame> alert = smsc.Read();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->Ot(), 31);
        EXPECT_EQ(alert->Field(1), "0539");
        trns.push_back(alert->Trn());
        smsc.Ack(*alert, "");
    }
    for (int result : alerts.get()) {
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(trns[0], 0);
    EXPECT_EQ(trns[99], 99);
    EXPECT_EQ(trns[100], 0);
    EXPECT_EQ(trns[101], 1);
}

std::mutex receivedMutex;
std::vector<std::string> receivedMessages;  // guarded by receivedMutex

// Returns 1 so each delivered message is ACKed.
int RecordMessage(const char*, const char*, const char*, int, int, const char*, const char* message,
                  unsigned, int, const char*, char*) {
    std::lock_guard lock(receivedMutex);
    receivedMessages.emplace_back(message);
    return 1;
}

TEST(Session, BadFramesFromTheSmscAreRefusedAndTheLinkGoesOn) {
    {
        std::lock_guard lock(receivedMutex);
        receivedMessages.clear();
    }
    SetReceiveCallback(RecordMessage);
    TinySmsc smsc;
    Session session(smsc.gatewayFd(), 1, "smsc");
    session.Configure(Settings(1));

    const std::vector<std::string> deliver = FiveFields({{"AdC", "4412"},
                                                         {"OAdC", "0612345678"},
                                                         {"SCTS", "141214031500"},
                                                         {"MT", "3"},
                                                         {"Msg", "6F6B"}});
    // Index size()-2 is the last checksum character, just before ETX. Flipping its low bit makes
    // the checksum disagree with the body.
    std::string badChecksum = TinySmsc::Frame(5, 'O', 52, deliver);
    badChecksum[badChecksum.size() - 2] ^= 1;
    struct Case {
        const char* name;
        std::string frame;
        int trn;
        int ot;
        const char* ec;
    };
    // Each bad frame must be NACKed with its own TRN and OT. Each cause has its own code: 01
    // checksum, 03 unknown operation, 04 an OT 51 coming from the SMSC, 02 an OAdC that fails
    // alphanumeric decoding.
    const Case cases[] = {
        {"bad checksum", badChecksum, 5, 52, "01"},
        {"unknown operation", TinySmsc::Frame(6, 'O', 99, {"x"}), 6, 99, "03"},
        {"a submission the gateway does not take", TinySmsc::Frame(7, 'O', 51, deliver), 7, 51,
         "04"},
        {"alphanumeric OAdC that does not decode",
         TinySmsc::Frame(
             8, 'O', 52,
             FiveFields(
                 {{"AdC", "1"}, {"OAdC", "99"}, {"OTOA", "5039"}, {"MT", "3"}, {"Msg", "41"}})),
         8, 52, "02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "noise" before STX must be skipped while the frame boundary is still found.
        smsc.SendRaw("noise" + c.frame);
        // Yield returns 0 after answering a bad frame, showing the link is kept.
        ASSERT_EQ(session.Yield(1000, ""), 0);
        const std::optional<SmscFrame> answer = smsc.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Kind(), 'R');
        EXPECT_EQ(answer->Trn(), c.trn);
        EXPECT_EQ(answer->Ot(), c.ot);
        EXPECT_EQ(answer->Field(0), "N");
        EXPECT_EQ(answer->Field(1), c.ec);
    }
    // The good frame after them all is served.
    smsc.Send(9, 'O', 52, deliver);
    ASSERT_EQ(session.Yield(1000, ""), 0);
    const std::optional<SmscFrame> ack = smsc.Read();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Trn(), 9);
    EXPECT_EQ(ack->Field(0), "A");
    // The ACK's third field carries the AdC:SCTS id of the delivered message.
    EXPECT_EQ(ack->Field(2), "4412:141214031500");
    std::lock_guard lock(receivedMutex);
    // Only the final good frame reached the callback; none of the refused frames did.
    EXPECT_EQ(receivedMessages, std::vector<std::string>{"ok"});
    // Clears the process-wide callback so later tests do not record into this vector.
    SetReceiveCallback(nullptr);
}

}  // namespace
}  // namespace msgrelay::emilink
