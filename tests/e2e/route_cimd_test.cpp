// CIMD routes with the real msgrelay and libtellink.so against a CIMD2 SMSC on loopback
// (e2e/cimd_smsc.h): what queued messages become on the wire, the SMSC's status report matched
// back to the gateway's message, messages the SMSC delivers through the route's receive port,
// who may connect to that port, a refused login, and a refusal the route lists as final.
#include <chrono>
#include <map>
#include <string>

#include "acctstore/acctstore.h"
#include "e2e/cimd_smsc.h"
#include "e2e/every_kind_queue.h"
#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"
#include "e2e/smsc_kill_test.h"
#include "store/sms_message.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kLogin = 1;
constexpr int kSubmit = 3;
constexpr int kDeliverMessage = 20;
constexpr int kDeliverStatusReport = 23;

class RouteCimdTest : public RouteFixture {
protected:
    void WriteRoute(const std::string& keys, const std::string& globalKeys = "") {
        route_ = "CIMD - 127.0.0.1:" + std::to_string(smsc_.Port());
        WriteIni({route_}, "[" + route_ + "]\r\nUserName=gw1\r\nPassword=Pw9cimd\r\n" + keys,
                 globalKeys);
    }
    void Start(const std::string& keys = "", const std::string& globalKeys = "") {
        WriteRoute(keys, globalKeys);
        StartGateway();
    }
    std::vector<SmscFrame> WaitForSubmissions(size_t count) {
        WaitFor([&] { return smsc_.Operations(kSubmit).size() >= count; }, 20s);
        return smsc_.Operations(kSubmit);
    }
    std::string RouteQueue() const {
        return home_ / ("Q/RT_-_CIMD - 127.0.0.1-" + std::to_string(smsc_.Port()) + "_-_/");
    }
    void WaitReceiveStarted(unsigned port) {
        ASSERT_TRUE(WaitFor([&] {
            return DebugLog().find("CIMD Receive started on port " + std::to_string(port)) !=
                   std::string::npos;
        })) << Diagnostics();
    }

    CimdSmsc smsc_;
    std::string route_;
};

// Each kind of content as the SMSC receives it: GSM text as user data, text beyond the GSM
// alphabet as UCS-2 user data binary, every segment of a long text with its own header, and
// data with its UDH.
TEST_F(RouteCimdTest, TextUcs2LongAndBinaryMessagesReachTheSmscWhole) {
    WriteRoute("");
    const EveryKindQueued sent = QueueEveryKind(
        home_.Path(), "C", "Hello CIMD",
        [&](const std::string& name, const std::string& body) { return Queue(name, body); });
    ASSERT_TRUE(sent.segments.ok);
    ASSERT_EQ(sent.segments.paths.size(), 3u);
    StartGateway();

    const std::vector<SmscFrame> all = WaitForSubmissions(6);
    ASSERT_EQ(all.size(), 6u) << Diagnostics();
    EXPECT_EQ(smsc_.Operations(kLogin).at(0).Param(10), "gw1");
    std::map<std::string, std::vector<SmscFrame>> byRecipient;
    for (const SmscFrame& f : all) {
        byRecipient[f.Param(21)].push_back(f);
    }
    const SmscFrame& gsm = byRecipient.at(sent.kGsmRecipient).at(0);
    EXPECT_EQ(gsm.Param(33), sent.gsmText);
    EXPECT_EQ(gsm.Param(23), sent.kSender);

    const SmscFrame& ucs2 = byRecipient.at(sent.kUcs2Recipient).at(0);
    EXPECT_EQ(ucs2.Param(34), sent.kUcs2Hex);
    EXPECT_EQ(ucs2.Param(30), "8");

    const SmscFrame& data = byRecipient.at(sent.kDataRecipient).at(0);
    EXPECT_EQ(data.Param(34), sent.kDataHex);
    EXPECT_EQ(data.Param(32), sent.kDataUdh);
    EXPECT_EQ(data.Param(30), "4");

    const std::vector<SmscFrame>& segments = byRecipient.at(sent.kLongRecipient);
    ASSERT_EQ(segments.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].Param(32), sent.SegmentUdh(i));
        joined += segments[i].Param(33);
    }
    EXPECT_EQ(joined, sent.longText);
    for (const std::string& path : sent.segments.paths) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }
    EXPECT_TRUE(WaitFor([&] { return !Exists(sent.files.back()); })) << Diagnostics();
}

// The SMSC's id from the submission's response ("destination:time stamp") is recorded; its
// status report, carrying the same two values, comes back on the route's connection and is
// written as a receipt that names the gateway's own message.
TEST_F(RouteCimdTest, AStatusReportIsMatchedToTheGatewaysMessage) {
    Start();
    Queue("C0000010.req",
          "[SMS]\r\nPhoneNumber=4477\r\nSender=1555\r\nData=Hi\r\nReceiptRequested=Yes\r\n");
    ASSERT_EQ(WaitForSubmissions(1).size(), 1u) << Diagnostics();
    const std::string smscId = "4477:" + CimdSmsc::TimeStampOf(0);
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("SMSCMsgId=" + smscId) != std::string::npos; }))
        << OutLog() << Diagnostics();
    {
        const ScopedEnv home("MSGRELAY_HOME", home_.Path());
        SmsMessageIdRecord record{};
        ASSERT_TRUE(WaitFor(
            [&] { return SMSCMessageIdGetQuick(route_.c_str(), smscId.c_str(), &record) != 0; }));
        EXPECT_STREQ(record.gatewayId, "C0000010");
        SMSCMessageIdCloseAll();
    }
    ASSERT_TRUE(smsc_.Push(TinySmsc::Frame(kDeliverStatusReport, 2,
                                           {{21, "4477"},
                                            {23, "1555"},
                                            {60, CimdSmsc::TimeStampOf(0)},
                                            {61, "4"},
                                            {63, "261214120500"}})));
    std::string receipt;
    ASSERT_TRUE(WaitFor(
        [&] {
            receipt = ReadAll(home_ / "SMS-IN/", "*.rec");
            return !receipt.empty();
        },
        20s))
        << Diagnostics();
    EXPECT_NE(receipt.find("ReceiptMessageId=C0000010\r\n"), std::string::npos) << receipt;
    // Answered, without an error code, once stored.
    ASSERT_TRUE(WaitFor([&] { return !smsc_.Operations(kDeliverStatusReport + 50).empty(); }))
        << Diagnostics();
    EXPECT_EQ(smsc_.Operations(kDeliverStatusReport + 50).at(0).Param(900), "<absent>");
}

// The SMSC's own connection to the route's receive port: a message (operation 20) is stored
// as an inbound file before its response goes back.
TEST_F(RouteCimdTest, AMessageThroughTheReceivePortReachesInboundProcessing) {
    const unsigned receivePort = FreeLoopbackPort();
    Start("Receive=Yes\r\nReceivePort=" + std::to_string(receivePort) + "\r\n");
    WaitReceiveStarted(receivePort);
    RawClient smsc(static_cast<uint16_t>(receivePort));
    smsc.Send(TinySmsc::Frame(
        kDeliverMessage, 2,
        {{21, "1555"}, {23, "447700900099"}, {60, "261214121500"}, {33, "Hello gateway"}}));
    std::string buffer = smsc.ReadUntil(
        [](const std::string& r) { return r.find('\x03') != std::string::npos; }, 20s);
    const std::vector<SmscFrame> answers = CutCimdFrames(buffer);
    ASSERT_EQ(answers.size(), 1u) << buffer;
    EXPECT_EQ(answers[0].op, kDeliverMessage + 50);
    EXPECT_EQ(answers[0].Param(900), "<absent>");
    // Answered only once stored: the file is there by now.
    const std::string inbound = StoredInbound(home_ / "SMS-IN/");
    EXPECT_NE(inbound.find("Hello gateway"), std::string::npos) << Diagnostics();
    EXPECT_NE(inbound.find("447700900099"), std::string::npos) << inbound;
}

// Only the SMSC may deliver through the receive port: a connection from an address that is
// neither the route's host nor in ReceiveAllowedIPs is closed at once, unanswered.
TEST_F(RouteCimdTest, AConnectionFromAnotherAddressIsClosedAtOnce) {
    const unsigned receivePort = FreeLoopbackPort();
    // The route's host is 127.0.0.1; the test connects from 127.0.0.2.
    Start("Receive=Yes\r\nReceivePort=" + std::to_string(receivePort) + "\r\n");
    WaitReceiveStarted(receivePort);
    RawClient stranger(receivePort, "127.0.0.2");
    stranger.Send(
        TinySmsc::Frame(kDeliverMessage, 2, {{21, "1555"}, {23, "447700900066"}, {33, "x"}}));
    EXPECT_EQ(stranger.ReadUntil([](const std::string&) { return false; }, 20s), "");
    EXPECT_TRUE(stranger.Closed());
    EXPECT_TRUE(WaitFor([&] {
        return DebugLog().find("CIMD Receive refused a connection from 127.0.0.2") !=
               std::string::npos;
    })) << Diagnostics();
    EXPECT_TRUE(StoredInbound(home_ / "SMS-IN/").empty());
}

// A submission waiting on an SMSC that stopped answering does not hold a stop for its whole
// time-out: the link is cut at ShutdownTimeout, and the unanswered message stays queued as it was.
TEST_F(RouteCimdTest, AStopEndsWithinItsBoundWhileTheSmscHangs) {
    constexpr int kShutdownTimeout = 3;
    smsc_.IgnoreSubmissions();
    Start("CommandTimeout=120\r\n", "ShutdownTimeout=" + std::to_string(kShutdownTimeout) + "\r\n");
    const std::string path =
        Queue("C0000040.req", "[SMS]\r\nPhoneNumber=4477\r\nData=never answered\r\n");
    ASSERT_EQ(WaitForSubmissions(1).size(), 1u) << Diagnostics();
    gateway_->Signal(SIGTERM);
    // A generous bound on behaviour, not a measure of speed: uncut, the wait is 120 s.
    const auto status = gateway_->WaitExit(std::chrono::seconds(kShutdownTimeout + 15));
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM\n" << Diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Diagnostics();
    gateway_.reset();
    const std::optional<std::string> text = ReadFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("[ErrorDetail]"), std::string::npos) << *text;
}

TEST_F(RouteCimdTest, ARefusedLoginShowsItsTextInTheRouteStatus) {
    smsc_.RefuseLogin("100", "Password refused for gw1");
    Start();
    const std::string statusFile =
        home_ / ("CIMD - 127.0.0.1-" + std::to_string(smsc_.Port()) + ".ERR");
    std::string status;
    ASSERT_TRUE(WaitFor(
        [&] {
            status = ReadFile(statusFile).value_or("");
            return !status.empty();
        },
        20s))
        << Diagnostics();
    EXPECT_NE(status.find("CIMD Failure -- Unable to login to CIMD server with specified "
                          "parameters:  Password refused for gw1"),
              std::string::npos)
        << status;
    EXPECT_TRUE(smsc_.Operations(kSubmit).empty());
}

// A refusal listed in CIMDRejectErrorCodes gives the message up at its first attempt; one not
// listed leaves it for a retry.
TEST_F(RouteCimdTest, ARefusalInTheRejectListIsFinalAtOnce) {
    smsc_.RefuseSubmissions("300");
    Start("CIMDRejectErrorCodes=5; 300\r\n");
    const CliResult sent = RunMsgrelay(
        home_.Path(), {"send", "--to", "+4477", "--text", "refused", "--route", route_});
    ASSERT_EQ(sent.exitStatus, 0) << sent.err;
    std::string id = sent.out.substr(0, sent.out.find_first_of("\r\n"));
    id = id.substr(id.rfind(' ') + 1);
    // The error-queue copy is written before the queued file goes.
    ASSERT_TRUE(WaitFor(
        [&] { return Exists(RouteQueue() + id + ".ERR") && !Exists(RouteQueue() + id + ".req"); },
        20s))
        << Diagnostics();
    EXPECT_EQ(OutLog().find("Retry Pending"), std::string::npos) << OutLog();
    EXPECT_EQ(smsc_.Operations(kSubmit).size(), 1u);
}

TEST_F(RouteCimdTest, ARefusalNotInTheRejectListIsRetried) {
    smsc_.RefuseSubmissions("300");
    Start("CIMDRejectErrorCodes=5\r\n");
    Queue("C0000020.req", "[SMS]\r\nPhoneNumber=4477\r\nData=again\r\n");
    ASSERT_TRUE(
        WaitFor([&] { return OutLog().find("Retry Pending - ") != std::string::npos; }, 20s))
        << Diagnostics();
    EXPECT_TRUE(Exists(home_ / "Q/C0000020.req"));
}

// The CIMD pieces of the kill -9 check (e2e/smsc_kill_test.h).
struct CimdKill {
    using Smsc = CimdSmsc;
    static std::string Protocol() { return "CIMD"; }
    static std::string Login() { return "UserName=gw1\r\nPassword=Pw9cimd\r\n"; }
    static std::string SubmittedText(const SmscFrame& frame) { return frame.Param(33); }
    static std::string Deliver(unsigned n, const std::string& text) {
        return TinySmsc::Frame(
            kDeliverMessage, static_cast<int>(n % 127) * 2 + 2,
            {{21, "1555"}, {23, "447700900099"}, {60, "261214121500"}, {33, text}});
    }
    static std::optional<bool> Answer(std::string& buffer) {
        const std::vector<SmscFrame> frames = CutCimdFrames(buffer);
        if (frames.empty()) {
            return std::nullopt;
        }
        return frames[0].op == kDeliverMessage + 50 && frames[0].Param(900) == "<absent>";
    }
};

using RouteCimdKillTest = SmscKillTest<CimdKill>;

TEST_F(RouteCimdKillTest, KillNineLosesNoMessageTheSmscOrTheGatewayAcknowledged) {
    Run();
}

}  // namespace
}  // namespace msgrelay::testing
