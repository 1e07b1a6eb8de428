// What an SMPP route brings back and how it takes the SMSC's answers, with the real msgrelay:
// a delivery receipt and a mobile-originated message from the SMSC become inbound files, and a
// reject list of "All" makes an SMSC error final while throttling is still retried.
#include <string>
#include <vector>

#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

class RouteInboundTest : public RouteFixture {
protected:
    // Starts the SMSC with `flags` and the gateway with one route to it, and waits until the
    // route's transmitter and receiver are bound.
    void Start(const std::vector<std::string>& flags, const std::string& routeKeys = "") {
        smsc_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, flags);
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        WriteIni({route_}, SmppRouteSection(route_, routeKeys));
        StartGateway();
        ASSERT_TRUE(WaitFor(
            [&] {
                const BoundSessions b = BoundAt(*smsc_);
                return b.transmitters == 1 && b.receivers == 1;
            },
            20s))
            << Diagnostics();
    }
    std::vector<std::string> Inbound(const std::string& pattern) const {
        return platform::ListDirectory(home_ / "SMS-IN/", pattern);
    }
    // The single inbound file matching `pattern`, once it is there.
    std::string WaitForInbound(const std::string& pattern) {
        EXPECT_TRUE(WaitFor([&] { return !Inbound(pattern).empty(); }, 20s)) << Diagnostics();
        const auto files = Inbound(pattern);
        EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
        return files.empty() ? std::string()
                             : ReadFile(home_ / ("SMS-IN/" + files[0])).value_or("");
    }
    std::vector<PduFields> SubmitsTo(const std::string& destination) const {
        std::vector<PduFields> found;
        for (const auto& s : PdusOf(*smsc_, "submit_sm")) {
            if (s.at("destination_addr") == destination) {
                found.push_back(s);
            }
        }
        return found;
    }

    std::string route_;
    std::unique_ptr<NodePeer> smsc_;
};

bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

TEST_F(RouteInboundTest, AReceiptForASentMessageBecomesAReceiptFileWithTheGatewaysId) {
    // The SMSC sends the receipt behind its answer on the same link, so the gateway has recorded
    // the SMSC's id before the receipt arrives. (One overtaking the answer on the receiver link
    // stays unresolved: a ".rct" file for the receipt threads to resolve.)
    Start({"--receipt"});
    const std::string path =
        Queue("M0000501.req",
              "[SMS]\r\nPhoneNumber=447700900501\r\nSender=12345\r\nData=receipt please\r\n"
              "ReceiptRequested=Yes\r\n");
    ASSERT_TRUE(WaitFor([&] { return !Exists(path); }, 20s)) << Diagnostics();
    const auto submits = PdusSeen(*smsc_, "submit_sm", 1);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(std::stoi(submits[0].at("registered_delivery")) & 1, 1);

    // The SMSC's id ("1") resolves to the gateway's own message id: a ".rec" file.
    const std::string receipt = WaitForInbound("*.rec");
    EXPECT_TRUE(receipt.starts_with("[SMS-IN]\r\n")) << receipt;
    EXPECT_TRUE(Has(receipt, "ModemName=" + route_)) << receipt;
    EXPECT_TRUE(Has(receipt, "ReceiptMessageId=M0000501")) << receipt;
    EXPECT_TRUE(Has(receipt, "ReceiptDelivered=Yes")) << receipt;
    EXPECT_NE(receipt.find("Data=id:M0000501 "), std::string::npos) << receipt;
    EXPECT_TRUE(Inbound("*.rct").empty());
    EXPECT_TRUE(Inbound("*.in").empty());
}

TEST_F(RouteInboundTest, AMessageFromAHandsetBecomesAnInboundFile) {
    Start({"--deliver", "hello from a handset", "--deliver-on", "bind_receiver"});
    const std::string message = WaitForInbound("*.in");
    EXPECT_TRUE(message.starts_with("[SMS-IN]\r\n")) << message;
    EXPECT_TRUE(Has(message, "ModemName=" + route_)) << message;
    EXPECT_TRUE(Has(message, "Sender=+447700900009")) << message;  // international: "+"
    EXPECT_TRUE(Has(message, "PhoneNumber=12345")) << message;
    EXPECT_TRUE(Has(message, "Data=hello from a handset")) << message;
    EXPECT_EQ(message.find("Receipt"), std::string::npos) << message;
}

TEST_F(RouteInboundTest, RejectingAllErrorsIsFinalAtOnceButThrottlingIsStillRetried) {
    Start({"--status-for", "447700900601=0x45", "--status-for", "447700900602=0x58"},
          "SMPPRejectErrorCodes=All\r\nSMPPThrottleErrorDelay=0\r\n");
    const std::string failed =
        Queue("M0000601.req", "[SMS]\r\nPhoneNumber=447700900601\r\nData=refused\r\n");
    const std::string throttled =
        Queue("M0000602.req", "[SMS]\r\nPhoneNumber=447700900602\r\nData=later\r\n");

    // 0x45 is final at the first answer, with retries left: one submission, the error queue.
    ASSERT_TRUE(WaitFor([&] { return Exists(home_ / "Q/M0000601.ERR"); }, 20s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return !Exists(failed); }));
    EXPECT_EQ(SubmitsTo("447700900601").size(), 1u);

    // 0x58 is tried again in the same visit and then left for its retry.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(throttled).value_or("").find("RetryCount=1") != std::string::npos; },
        30s))
        << Diagnostics();
    EXPECT_GE(SubmitsTo("447700900602").size(), 2u);
    EXPECT_FALSE(Exists(home_ / "Q/M0000602.ERR"));
}

}  // namespace
}  // namespace msgrelay::testing
