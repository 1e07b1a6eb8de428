// ThreadProcessSMPPReceive against node-smpp as the SMSC, through the real exports of
// libpdulink.so installed as the gateway installs them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "routing/receiver_test_support.h"
#include "routing/smpp_api.h"
#include "routing/smpp_receiver.h"
#include "store/activity_log.h"
#include "store/route_status.h"
#include "store/stat_counters.h"
#include "support/node_peer.h"

namespace msgrelay::routing {
namespace {

using namespace receiver_test;
using testing::GatewayHome;
using testing::NodePeer;
using testing::WaitFor;

class ReceiverThreadTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!routeId_.empty()) {
            EXPECT_TRUE(StopSmppReceiverThread(routeId_, instance_));
        }
        // A stopped receiver has said it ended; its thread may still be on its way out. Join it
        // before the next test (and before the process exits with it unjoined).
        WaitForWorkers(10);
        SMPPSetReceiveMessageCallback(nullptr);
        SMSCMessageIdCloseAll();
        CloseActivityLogs();
        CloseCounters();
        home_.reset();
        ReopenDebugLogForTesting();
    }

    // Starts the SMSC with `args` and a gateway home whose route points at it; `routeKeys` are
    // added to the route's section, and so is `startKeys`, for the start only.
    bool Start(const std::vector<std::string>& args, const std::string& routeKeys,
               unsigned instance = 1, const std::string& startKeys = "") {
        peer_ = std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, args);
        if (peer_->Port() == 0) {
            return false;
        }
        routeId_ = "SMPP - 127.0.0.1:" + std::to_string(peer_->Port());
        instance_ = instance;
        ini_ = "[SMSGW]\r\nDebug=Yes\r\nModem1=" + routeId_ + "\r\n[" + routeId_ +
               "]\r\nUserName=msgrelay\r\n" + routeKeys;
        home_ = std::make_unique<GatewayHome>(ini_ + startKeys);
        ReopenDebugLogForTesting();
        InstallPdulink();
        SMPPSetReceiveMessageCallback(&SmppReceiveMessageCallback);
        StartSmppReceiverThread(routeId_, instance_);
        return true;
    }

    bool PeerSaw(const std::string& pdu) {
        const std::string wanted = "\"pdu\":\"" + pdu + "\"";
        return peer_
            ->WaitForLine([&](const std::string& l) { return l.find(wanted) != std::string::npos; },
                          std::chrono::seconds(20))
            .has_value();
    }

    std::string DebugLogText() const {
        return testing::ReadFile(*home_ / "SMSDEBUG.LOG").value_or("");
    }

    std::unique_ptr<NodePeer> peer_;
    std::unique_ptr<GatewayHome> home_;
    std::string routeId_;
    std::string ini_;
    unsigned instance_ = 1;
};

TEST_F(ReceiverThreadTest, AMobileOriginatedMessageBecomesAnInFile) {
    ASSERT_TRUE(Start({"--deliver", "hello from a handset"}, "Password=secret\r\n"));
    ASSERT_TRUE(PeerSaw("bind_receiver"));
    ASSERT_TRUE(WaitFor([] { return !InboundFiles("in").empty(); }, std::chrono::seconds(20)));
    const SmsMessage loaded = LoadInbound(InboundFiles("in")[0]);
    EXPECT_EQ(loaded.modemName, routeId_);
    EXPECT_EQ(loaded.sender, "+447700900009");
    EXPECT_EQ(loaded.recipient, "12345");
    EXPECT_EQ(loaded.data, "hello from a handset");
    // The SMSC got its answer, and a stop unbinds cleanly.
    EXPECT_TRUE(PeerSaw("deliver_sm_resp"));
    EXPECT_TRUE(StopSmppReceiverThread(routeId_, instance_));
    EXPECT_TRUE(PeerSaw("unbind"));
}

TEST_F(ReceiverThreadTest, ReceiptsBecomeRecOrRctFiles) {
    const std::string receipt =
        "id:4711 sub:001 dlvrd:001 submit date:2612130000 done date:2612130000 stat:DELIVRD "
        "err:000 text:hi";
    // Unknown to the message-id store: the id is the SMSC's and waits to be resolved.
    ASSERT_TRUE(Start({"--deliver", receipt}, "Password=secret\r\n"));
    ASSERT_TRUE(WaitFor([] { return !InboundFiles("rct").empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(LoadInbound(InboundFiles("rct")[0]).receiptMessageId, "4711");
    EXPECT_TRUE(StopSmppReceiverThread(routeId_, instance_));

    // Known: the receipt carries the gateway's own id.
    ASSERT_EQ(SMSCMessageIdAdd(routeId_.c_str(), "4711", "GW0000BEEF", "", "12345", "447700900009"),
              1);
    StartSmppReceiverThread(routeId_, instance_);  // the SMSC delivers again on the new bind
    ASSERT_TRUE(WaitFor([] { return !InboundFiles("rec").empty(); }, std::chrono::seconds(20)));
    const SmsMessage loaded = LoadInbound(InboundFiles("rec")[0]);
    EXPECT_EQ(loaded.receiptMessageId, "GW0000BEEF");
    EXPECT_NE(loaded.flags & 0x08u, 0u);
    // The activity line follows the file: it is written once the receipt is stored.
    EXPECT_TRUE(WaitFor([] {
        return InboundLogText().find("SMSCReceiptMsgIdOrig=4711") != std::string::npos;
    })) << InboundLogText();
}

TEST_F(ReceiverThreadTest, ARejectedBindIsReportedWithTheSmscsError) {
    ASSERT_TRUE(Start({}, "Password=wrong\r\nInitRetryDelay=60\r\n"));
    const std::string expected =
        "SMPP Failure -- Unable to login to SMPP server with specified parameters:  "
        "ERROR: Invalid Password - ESME_RINVPASWD (0x0E)";
    EXPECT_TRUE(
        WaitFor([&] { return GetRouteError(routeId_) == expected; }, std::chrono::seconds(20)))
        << GetRouteError(routeId_);
    EXPECT_NE(DebugLogText().find(expected), std::string::npos);
    // The thread now waits out the reconnect delay; a stop ends the wait at once.
    EXPECT_TRUE(StopSmppReceiverThread(routeId_, instance_));
}

TEST_F(ReceiverThreadTest, LoweringReceiverCountStopsTheInstanceWithoutKeepAlive) {
    const unsigned threadsBefore = ActiveThreadCount();
    ASSERT_TRUE(Start({}, "Password=secret\r\nKeepAlive=0\r\n", 2, "ReceiverCount=2\r\n"));
    ASSERT_TRUE(PeerSaw("bind_receiver"));
    home_->SetIni(ini_ + "ReceiverCount=1\r\n");
    EXPECT_TRUE(PeerSaw("unbind"));
    EXPECT_TRUE(
        WaitFor([&] { return ActiveThreadCount() == threadsBefore; }, std::chrono::seconds(20)));
    EXPECT_NE(DebugLogText().find("Stopping receiver"), std::string::npos);
}

}  // namespace
}  // namespace msgrelay::routing
