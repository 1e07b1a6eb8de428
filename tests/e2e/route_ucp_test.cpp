// UCP routes with the real msgrelay and libemilink.so against a UCP SMSC on loopback
// (e2e/ucp_smsc.h): what queued messages become on the wire, the SMSC's notification matched
// back to the gateway's message, messages the SMSC delivers through the route's receive port,
// who may connect to that port, a refused login, and a refusal the route lists as final.
#include <chrono>
#include <string>

#include "acctstore/acctstore.h"
#include "e2e/every_kind_queue.h"
#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"
#include "e2e/smsc_kill_test.h"
#include "e2e/ucp_smsc.h"
#include "store/sms_message.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

std::string Field(const SmscFrame& frame, const char* name) {
    return frame.Field(FiveIndex(name));
}

class RouteUcpTest : public RouteFixture {
protected:
    void WriteRoute(const std::string& keys, const std::string& globalKeys = "") {
        route_ = "UCP - 127.0.0.1:" + std::to_string(smsc_.Port());
        WriteIni({route_}, "[" + route_ + "]\r\nUserName=4477100\r\nPassword=Pw9ucp\r\n" + keys,
                 globalKeys);
    }
    void Start(const std::string& keys = "", const std::string& globalKeys = "") {
        WriteRoute(keys, globalKeys);
        StartGateway();
    }
    std::vector<SmscFrame> WaitForSubmissions(size_t count) {
        WaitFor([&] { return smsc_.Operations(51).size() >= count; }, 20s);
        return smsc_.Operations(51);
    }
    std::string RouteQueue() const {
        return home_ / ("Q/RT_-_UCP - 127.0.0.1-" + std::to_string(smsc_.Port()) + "_-_/");
    }

    UcpSmsc smsc_;
    std::string route_;
};

// Each kind of content as the SMSC receives it: GSM text as IRA characters, text beyond the GSM
// alphabet as UCS-2, every segment of a long text with its own header, and data with its UDH.
TEST_F(RouteUcpTest, TextUcs2LongAndBinaryMessagesReachTheSmscWhole) {
    WriteRoute("");
    const EveryKindQueued sent = QueueEveryKind(
        home_.Path(), "U", "Hello UCP",
        [&](const std::string& name, const std::string& body) { return Queue(name, body); });
    ASSERT_TRUE(sent.segments.ok);
    ASSERT_EQ(sent.segments.paths.size(), 3u);
    StartGateway();

    const std::vector<SmscFrame> all = WaitForSubmissions(6);
    ASSERT_EQ(all.size(), 6u) << Diagnostics();
    std::map<std::string, std::vector<SmscFrame>> byRecipient;
    for (const SmscFrame& f : all) {
        byRecipient[Field(f, "AdC")].push_back(f);
    }
    const SmscFrame& gsm = byRecipient.at(sent.kGsmRecipient).at(0);
    EXPECT_EQ(Field(gsm, "MT"), "3");
    EXPECT_EQ(Field(gsm, "Msg"), HexOf(sent.gsmText));
    EXPECT_EQ(Field(gsm, "OAdC"), sent.kSender);

    const SmscFrame& ucs2 = byRecipient.at(sent.kUcs2Recipient).at(0);
    EXPECT_EQ(Field(ucs2, "MT"), "4");
    EXPECT_EQ(Field(ucs2, "Msg"), sent.kUcs2Hex);
    EXPECT_NE(Field(ucs2, "XSer").find("020108"), std::string::npos) << Field(ucs2, "XSer");

    const SmscFrame& data = byRecipient.at(sent.kDataRecipient).at(0);
    EXPECT_EQ(Field(data, "MT"), "4");
    EXPECT_EQ(Field(data, "NB"), "40");
    EXPECT_EQ(Field(data, "Msg"), sent.kDataHex);
    EXPECT_NE(Field(data, "XSer").find(std::string("0107") + sent.kDataUdh), std::string::npos)
        << Field(data, "XSer");

    const std::vector<SmscFrame>& segments = byRecipient.at(sent.kLongRecipient);
    ASSERT_EQ(segments.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(Field(segments[i], "MT"), "3");
        EXPECT_NE(Field(segments[i], "XSer").find("0106" + sent.SegmentUdh(i)), std::string::npos)
            << Field(segments[i], "XSer");
        joined += Field(segments[i], "Msg");
    }
    EXPECT_EQ(joined, HexOf(sent.longText));
    for (const std::string& path : sent.segments.paths) {
        EXPECT_TRUE(WaitFor([&] { return !Exists(path); })) << path;
    }
    EXPECT_TRUE(WaitFor([&] { return !Exists(sent.files.back()); })) << Diagnostics();
}

// The SMSC's id from the acknowledgement is recorded; its notification, carrying the same
// "AdC:SCTS", comes back on the route's connection and is written as a receipt that names the
// gateway's own message.
TEST_F(RouteUcpTest, ADeliveryNotificationIsMatchedToTheGatewaysMessage) {
    Start();
    Queue("U0000010.req",
          "[SMS]\r\nPhoneNumber=4477\r\nSender=1555\r\nData=Hi\r\nReceiptRequested=Yes\r\n");
    ASSERT_EQ(WaitForSubmissions(1).size(), 1u) << Diagnostics();
    const std::string smscId = UcpSmsc::SmscIdOf(0);
    ASSERT_TRUE(WaitFor([&] { return OutLog().find("SMSCMsgId=" + smscId) != std::string::npos; }))
        << OutLog() << Diagnostics();
    {
        const ScopedEnv home("MSGRELAY_HOME", home_.Path());
        SmsMessageIdRecord record{};
        ASSERT_TRUE(WaitFor(
            [&] { return SMSCMessageIdGetQuick(route_.c_str(), smscId.c_str(), &record) != 0; }));
        EXPECT_STREQ(record.gatewayId, "U0000010");
        SMSCMessageIdCloseAll();
    }
    const std::string scts = smscId.substr(smscId.find(':') + 1);
    ASSERT_TRUE(smsc_.Push(TinySmsc::Frame(40, 'O', 53,
                                           FiveFields({{"AdC", "4477"},
                                                       {"OAdC", "1555"},
                                                       {"SCTS", scts},
                                                       {"Dst", "0"},
                                                       {"Rsn", "000"},
                                                       {"DSCTS", "011226120500"},
                                                       {"MT", "3"},
                                                       {"Msg", HexOf("delivered")}}))));
    std::string receipt;
    ASSERT_TRUE(WaitFor(
        [&] {
            receipt = ReadAll(home_ / "SMS-IN/", "*.rec");
            return !receipt.empty();
        },
        20s))
        << Diagnostics();
    EXPECT_NE(receipt.find("ReceiptMessageId=U0000010\r\n"), std::string::npos) << receipt;
    // Acknowledged with the id of the message it reported on.
    ASSERT_TRUE(WaitFor([&] { return !smsc_.Results(53).empty(); })) << Diagnostics();
    EXPECT_EQ(smsc_.Results(53).at(0).Field(0), "A");
}

// The SMSC's own connection to the route's receive port: a message (operation 52) is stored
// as an inbound file before its positive result goes back.
TEST_F(RouteUcpTest, AMessageThroughTheReceivePortReachesInboundProcessing) {
    const unsigned receivePort = FreeLoopbackPort();
    Start("Receive=Yes\r\nReceivePort=" + std::to_string(receivePort) + "\r\n");
    ASSERT_TRUE(WaitFor([&] {
        return DebugLog().find("UCP Receive started on port " + std::to_string(receivePort)) !=
               std::string::npos;
    })) << Diagnostics();
    RawClient smsc(static_cast<uint16_t>(receivePort));
    smsc.Send(TinySmsc::Frame(7, 'O', 52,
                              FiveFields({{"AdC", "1555"},
                                          {"OAdC", "447700900099"},
                                          {"SCTS", "011226121500"},
                                          {"MT", "3"},
                                          {"Msg", HexOf("Hello gateway")}})));
    std::string buffer = smsc.ReadUntil(
        [](const std::string& r) { return r.find('\x03') != std::string::npos; }, 20s);
    const std::vector<SmscFrame> answers = CutFrames(buffer);
    ASSERT_EQ(answers.size(), 1u) << buffer;
    EXPECT_EQ(answers[0].Kind(), 'R');
    EXPECT_EQ(answers[0].Field(0), "A");
    // Acknowledged only once stored: the file is there by now.
    const std::string inbound = StoredInbound(home_ / "SMS-IN/");
    EXPECT_NE(inbound.find("Hello gateway"), std::string::npos) << Diagnostics();
    EXPECT_NE(inbound.find("447700900099"), std::string::npos) << inbound;
}

// Only the SMSC may deliver through the receive port: a connection from an address that is
// neither the route's host nor in ReceiveAllowedIPs is closed at once, unanswered.
TEST_F(RouteUcpTest, AConnectionFromAnotherAddressIsClosedAtOnce) {
    const unsigned receivePort = FreeLoopbackPort();
    // The route's host is 127.0.0.1; the test connects from 127.0.0.2.
    Start("Receive=Yes\r\nReceivePort=" + std::to_string(receivePort) + "\r\n");
    ASSERT_TRUE(WaitFor([&] {
        return DebugLog().find("UCP Receive started on port " + std::to_string(receivePort)) !=
               std::string::npos;
    })) << Diagnostics();
    RawClient stranger(receivePort, "127.0.0.2");
    stranger.Send(TinySmsc::Frame(
        7, 'O', 52,
        FiveFields({{"AdC", "1555"}, {"OAdC", "447700900066"}, {"MT", "3"}, {"Msg", HexOf("x")}})));
    // Closed, nothing answered.
    EXPECT_EQ(stranger.ReadUntil([](const std::string&) { return false; }, 20s), "");
    EXPECT_TRUE(stranger.Closed());
    EXPECT_TRUE(WaitFor([&] {
        return DebugLog().find("UCP Receive refused a connection from 127.0.0.2") !=
               std::string::npos;
    })) << Diagnostics();
    EXPECT_TRUE(StoredInbound(home_ / "SMS-IN/").empty());
}

// A receive port someone else holds is reported, and the route's sending goes on.
TEST_F(RouteUcpTest, AReceivePortInUseIsReportedAndSendingGoesOn) {
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    Start("Receive=Yes\r\nReceivePort=" + std::to_string(ntohs(address.sin_port)) + "\r\n");
    EXPECT_TRUE(WaitFor([&] {
        return OutLog().find("UCP Receive Failure -- Socket Bind Error") != std::string::npos;
    })) << OutLog()
        << Diagnostics();
    EXPECT_NE(DebugLog().find("UCP Receive Failure -- Socket Bind Error"), std::string::npos);
    Queue("U0000030.req", "[SMS]\r\nPhoneNumber=4477\r\nData=still sending\r\n");
    EXPECT_EQ(WaitForSubmissions(1).size(), 1u) << Diagnostics();
    close(holder);
}

// A submission waiting on an SMSC that stopped answering does not hold a stop for its whole
// time-out: the link is cut at ShutdownTimeout, and the unanswered message stays queued as it was.
TEST_F(RouteUcpTest, AStopEndsWithinItsBoundWhileTheSmscHangs) {
    constexpr int kShutdownTimeout = 3;
    smsc_.IgnoreSubmissions();
    Start("CommandTimeout=120\r\n", "ShutdownTimeout=" + std::to_string(kShutdownTimeout) + "\r\n");
    const std::string path =
        Queue("U0000040.req", "[SMS]\r\nPhoneNumber=4477\r\nData=never answered\r\n");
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

TEST_F(RouteUcpTest, TheConnectionLeavesFromBindIpAndLocalPort) {
    const unsigned localPort = FreeLoopbackPort();
    Start("BindIP=127.0.0.1\r\nLocalPort=" + std::to_string(localPort) + "\r\n");
    ASSERT_TRUE(WaitFor([&] { return !smsc_.Operations(60).empty(); }, 20s)) << Diagnostics();
    EXPECT_EQ(smsc_.Peers().at(0), "127.0.0.1:" + std::to_string(localPort));
}

TEST_F(RouteUcpTest, AnIdleLinkIsKeptAliveWithAlerts) {
    Start("KeepAlive=1\r\n");
    ASSERT_TRUE(WaitFor([&] { return smsc_.Operations(31).size() >= 2; }, 20s)) << Diagnostics();
    EXPECT_TRUE(smsc_.Operations(51).empty());
}

TEST_F(RouteUcpTest, ARefusedLoginShowsItsTextInTheRouteStatus) {
    smsc_.RefuseLogin("07");
    Start();
    const std::string statusFile =
        home_ / ("UCP - 127.0.0.1-" + std::to_string(smsc_.Port()) + ".ERR");
    std::string status;
    ASSERT_TRUE(WaitFor(
        [&] {
            status = ReadFile(statusFile).value_or("");
            return !status.empty();
        },
        20s))
        << Diagnostics();
    EXPECT_NE(status.find("UCP Failure -- Unable to login to UCP server with specified "
                          "parameters:  "),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("uthenticat"), std::string::npos) << status;
    EXPECT_TRUE(smsc_.Operations(51).empty());
}

// A refusal listed in UCPRejectErrorCodes gives the message up at its first attempt; one not
// listed leaves it for a retry.
TEST_F(RouteUcpTest, ARefusalInTheRejectListIsFinalAtOnce) {
    smsc_.RefuseSubmissions("10");
    Start("UCPRejectErrorCodes=05; 10\r\n");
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
    EXPECT_EQ(smsc_.Operations(51).size(), 1u);
}

TEST_F(RouteUcpTest, ARefusalNotInTheRejectListIsRetried) {
    smsc_.RefuseSubmissions("10");
    Start("UCPRejectErrorCodes=05\r\n");
    Queue("U0000020.req", "[SMS]\r\nPhoneNumber=4477\r\nData=again\r\n");
    ASSERT_TRUE(
        WaitFor([&] { return OutLog().find("Retry Pending - ") != std::string::npos; }, 20s))
        << Diagnostics();
    EXPECT_TRUE(Exists(home_ / "Q/U0000020.req"));
}

// The UCP pieces of the kill -9 check (e2e/smsc_kill_test.h).
struct UcpKill {
    using Smsc = UcpSmsc;
    static std::string Protocol() { return "UCP"; }
    static std::string Login() { return "UserName=4477100\r\nPassword=Pw9ucp\r\nWindowSize=4\r\n"; }
    static std::string SubmittedText(const SmscFrame& frame) {
        const std::string hex = frame.Field(FiveIndex("Msg"));
        std::string text;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return text;
    }
    static std::string Deliver(unsigned n, const std::string& text) {
        return TinySmsc::Frame(static_cast<int>(n % 100), 'O', 52,
                               FiveFields({{"AdC", "1555"},
                                           {"OAdC", "447700900099"},
                                           {"SCTS", "011226121500"},
                                           {"MT", "3"},
                                           {"Msg", HexOf(text)}}));
    }
    static std::optional<bool> Answer(std::string& buffer) {
        const std::vector<SmscFrame> frames = CutFrames(buffer);
        if (frames.empty()) {
            return std::nullopt;
        }
        return frames[0].Kind() == 'R' && frames[0].Field(0) == "A";
    }
};

using RouteUcpKillTest = SmscKillTest<UcpKill>;

TEST_F(RouteUcpKillTest, KillNineLosesNoMessageTheSmscOrTheGatewayAcknowledged) {
    Run();
}

}  // namespace
}  // namespace msgrelay::testing
