// The first path from queue to SMSC: the real msgrelay picks up queue files for an SMPP route
// and submits them to node-smpp (tests/peers/smsc.mjs), which records every PDU it receives.
#include "e2e/route_fixture.h"

#include <cstdio>

#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "routing/segment_writer.h"
#include "store/sms_message.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteSendTest : public RouteFixture {
protected:
    // Starts the SMSC with `flags` and a gateway whose only route is that SMSC.
    void Start(const std::vector<std::string>& flags, const std::string& routeKeys = "") {
        StartSmsc(flags, routeKeys);
        StartGateway();
    }
    void StartSmsc(const std::vector<std::string>& flags, const std::string& routeKeys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys));
    }
    void StartGateway() {
        RouteFixture::StartGateway();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << gateway_->Output();
    }
    // Queues a text for `recipient` through the gateway's own long-message writer, as the
    // submission side queues it, before the route binds.
    LongMessageWrite QueueLongText(const std::string& recipient, const std::string& text) {
        const ScopedEnv home("MSGRELAY_HOME", home_.Path());
        LoadGlobalSettings();
        SmsMessage message;
        message.recipient = recipient;
        message.data = text;
        return SegmentLongMessage(home_ / "Q/", message, LongMessageKind::kGsmText);
    }
    // Every submit_sm the SMSC received so far.
    std::vector<PduFields> Submits() const { return PdusOf(*smsc_, "submit_sm"); }
    // Waits until the SMSC has received `count` submissions; empty on time-out.
    std::vector<PduFields> WaitForSubmits(size_t count,
                                          std::chrono::milliseconds timeout = 15s) const {
        if (!WaitFor([&] { return Submits().size() >= count; }, timeout)) {
            return {};
        }
        return Submits();
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

TEST_F(RouteSendTest, AQueuedFileReachesTheSmscAndIsGone) {
    Start({});
    const std::string path =
        Queue("M0000001.req",
              "[SMS]\r\nPhoneNumber=+44 7700 900001\r\nSender=12345\r\nData=Hello there\r\n"
              "SubmittedBy=web\r\n");
    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u) << gateway_->Output();
    const auto& submit = submits[0];
    // The "+" of an international number becomes its type of number.
    EXPECT_EQ(submit.at("destination_addr"), "447700900001");
    EXPECT_EQ(submit.at("dest_addr_ton"), "1");
    EXPECT_EQ(submit.at("source_addr"), "12345");
    EXPECT_EQ(submit.at("short_message"), "Hello there");
    EXPECT_EQ(submit.at("data_coding"), "0");
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); })) << gateway_->Output();
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("OK -- " + route_) != std::string::npos; }));
    EXPECT_NE(OutLog().find("SMSCMsgId=1"), std::string::npos) << OutLog();
    // The SMSC's id is recorded against the gateway's, for the receipt that will quote it.
    {
        const ScopedEnv home("MSGRELAY_HOME", home_.Path());
        SmsMessageIdRecord record{};
        // The gateway writes its ids in batches, a moment after the submission.
        EXPECT_TRUE(
            WaitFor([&] { return SMSCMessageIdGetQuick(route_.c_str(), "1", &record) != 0; }));
        EXPECT_STREQ(record.gatewayId, "M0000001");
        SMSCMessageIdCloseAll();
    }
    EXPECT_TRUE(WaitFor(
        [&] { return !platform::ListDirectory(home_ / "STATS/", "SMSSENT-*.CTR").empty(); }));
    // The route's own counter file appears with the next flush (once a second).
    EXPECT_TRUE(WaitFor([&] {
        return !platform::ListDirectory(home_.Path() + "/", "SMPP - 127.0.0.1-*.CTR").empty();
    })) << ::testing::PrintToString(platform::ListDirectory(home_.Path() + "/", "*.CTR"));
}

// A writer that names no data coding: text beyond the GSM alphabet must arrive whole, not with
// "-" for every character the alphabet lacks.
TEST_F(RouteSendTest, TextWithoutADcsKeyThatNeedsUcs2ArrivesWhole) {
    Start({});
    const std::string text = "Smile \xF0\x9F\x98\x80 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    Queue("M0000002.req", "[SMS]\r\nPhoneNumber=447700900003\r\nData=" + text + "\r\n");
    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u) << Diagnostics();
    EXPECT_EQ(submits[0].at("data_coding"), "8");
    EXPECT_EQ(submits[0].at("short_message"), text);
}

TEST_F(RouteSendTest, A161CharacterTextLeavesAsTwoSegmentsInOrder) {
    StartSmsc({});
    const LongMessageWrite written = QueueLongText("447700900002", std::string(161, 'x'));
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 2u);
    StartGateway();
    const auto submits = WaitForSubmits(2);
    ASSERT_EQ(submits.size(), 2u) << Diagnostics();
    char reference[3];
    std::snprintf(reference, sizeof reference, "%02x", written.reference);
    EXPECT_EQ(submits[0].at("udh"), std::string("050003") + reference + "0201");
    EXPECT_EQ(submits[1].at("udh"), std::string("050003") + reference + "0202");
    for (const auto& submit : submits) {
        EXPECT_EQ(submit.at("esm_class"), "64");  // the UDH indicator
        EXPECT_EQ(submit.at("destination_addr"), "447700900002");
    }
    ASSERT_TRUE(WaitFor([&] { return !Exists(written.paths[0]) && !Exists(written.paths[1]); }));
}

// With WDPAdaptation on and UseTLV off the route leaves the segmenting to the SMSC: the two
// segment files go as one submission of the whole text, and each gets its own log line.
TEST_F(RouteSendTest, ARouteThatJoinsLongMessagesSendsTheSegmentsAsOne) {
    StartSmsc({}, "WDPAdaptation=Yes\r\nUseTLV=No\r\n");
    // The "{" straddles the end of the first segment, so it moves whole into the second.
    const std::string text = std::string(152, 'a') + "{bcdefghij}";
    const LongMessageWrite written = QueueLongText("447700900012", text);
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 2u);
    StartGateway();
    const auto submits = WaitForSubmits(1);
    ASSERT_EQ(submits.size(), 1u) << Diagnostics();
    // Longer than one SMS, the whole text travels in message_payload.
    EXPECT_EQ(submits[0].at("message_payload"), text) << ::testing::PrintToString(submits[0]);
    EXPECT_EQ(submits[0].at("short_message"), "");
    EXPECT_EQ(submits[0].at("esm_class"), "0");  // no header left
    ASSERT_TRUE(WaitFor([&] { return !Exists(written.paths[0]) && !Exists(written.paths[1]); }))
        << Diagnostics();
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = OutLog();
        const size_t first = log.find("OK -- " + route_);
        return first != std::string::npos &&
               log.find("OK -- " + route_, first + 1) != std::string::npos;
    })) << OutLog();
    // The second segment was not sent on its own before it was deleted.
    EXPECT_EQ(Submits().size(), 1u);
}

// A joined message the SMSC refuses for good takes every segment to the error queue: a segment
// left behind would wait for ever for the others.
TEST_F(RouteSendTest, AJoinedMessageRefusedForGoodTakesEverySegmentToTheErrorQueue) {
    StartSmsc({"--submit-status", "0x0B"}, "WDPAdaptation=Yes\r\nUseTLV=No\r\n");
    const LongMessageWrite written = QueueLongText("447700900013", std::string(170, 'z'));
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 2u);
    StartGateway();
    for (const std::string& path : written.paths) {
        const std::string copy = path.substr(0, path.rfind('.')) + ".ERR";
        EXPECT_TRUE(WaitFor([&] { return Exists(copy) && !Exists(path); }, 20s)) << copy << "\n"
                                                                                 << Diagnostics();
    }
    EXPECT_EQ(Submits().size(), 1u);
}

TEST_F(RouteSendTest, ThrottlingLeavesTheFileForRetryWithOneErrorDetail) {
    Start({"--submit-status", "0x58"}, "SMPPThrottleErrorDelay=0\r\n");
    const std::string path =
        Queue("M0000002.req", "[SMS]\r\nPhoneNumber=447700900003\r\nData=busy\r\n");
    // Five attempts in one visit, then the file waits for its retry; the next visit rewrites the
    // same [ErrorDetail] section.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(path).value_or("").find("RetryCount=2") != std::string::npos; }, 30s))
        << gateway_->Output();
    const std::string content = ReadFile(path).value_or("");
    EXPECT_EQ(content.find("[ErrorDetail]"), content.rfind("[ErrorDetail]")) << content;
    EXPECT_NE(OutLog().find("Retry Pending - "), std::string::npos);
    EXPECT_FALSE(Exists(home_ / "Q/M0000002.ERR"));
}

TEST_F(RouteSendTest, AnInvalidDestinationIsFinalAndLandsInTheErrorQueue) {
    Start({"--submit-status", "0x0B"});
    const std::string path =
        Queue("M0000003.req", "[SMS]\r\nPhoneNumber=447700900004\r\nData=nobody\r\n");
    ASSERT_TRUE(WaitFor([&] { return Exists(home_ / "Q/M0000003.ERR"); }, 20s))
        << gateway_->Output();
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); }));
    EXPECT_NE(OutLog().find("M0000003,"), std::string::npos);
    // Given up at the first answer: exactly one submission reached the SMSC (its line may
    // still be on its way to the test when the copy appears).
    EXPECT_EQ(WaitForSubmits(1).size(), 1u);
}

TEST_F(RouteSendTest, TheRouteReconnectsAfterTheSmscDropsTheLink) {
    Start({});
    // The SMSC goes away; the route notices, reconnects after its back-off and sends what was
    // queued meanwhile exactly once.
    const std::string first =
        Queue("M0000004.req", "[SMS]\r\nPhoneNumber=447700900005\r\nData=before\r\n");
    ASSERT_EQ(WaitForSubmits(1).size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !Exists(first); }));
    const std::string port = std::to_string(smsc_->Port());
    smsc_.reset();
    const std::string queuedMeanwhile =
        Queue("M0000005.req", "[SMS]\r\nPhoneNumber=447700900006\r\nData=after\r\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            return OutLog().find("Unable to connect to SMPP server at 127.0.0.1:" + port) !=
                   std::string::npos;
        },
        20s))
        << gateway_->Output();
    EXPECT_TRUE(Exists(queuedMeanwhile));
    smsc_ =
        std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{"--port", port});
    ASSERT_EQ(std::to_string(smsc_->Port()), port);
    const auto submits = WaitForSubmits(1, 30s);
    ASSERT_EQ(submits.size(), 1u) << gateway_->Output();
    EXPECT_EQ(submits[0].at("short_message"), "after");
    ASSERT_TRUE(WaitFor([&] { return !Exists(queuedMeanwhile); }));
    // Nothing is sent twice: the new SMSC saw only the message queued while it was away.
    EXPECT_EQ(Submits().size(), 1u);
}

}  // namespace
}  // namespace msgrelay::testing
