// SmppReceiveMessageCallback when the inbound file cannot be written: the message is refused with
// a temporary error, so the SMSC offers it again, and nothing of it is logged as received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/gateway_home.h"
#include "routing/receiver_test_support.h"
#include "routing/smpp_receiver.h"
#include "smpp/pdulink.h"
#include "store/activity_log.h"
#include "store/stat_counters.h"
#include "support/test_support.h"

namespace msgrelay::routing {
namespace {

using namespace receiver_test;
using testing::GatewayHome;

constexpr const char* kSection = "SMPP - hub:2775";

TEST(InboundWriteFailStatusTest, RouteThenGatewayValueInHexElseEsmeRxTAppn) {
    struct Case {
        const char* gateway;
        const char* route;
        uint32_t status;
    };
    const Case cases[] = {
        {"", "", 0x64},  // unset: ESME_RX_T_APPN
        {"", "InboundWriteFailStatus=0x58\r\n", 0x58},
        {"", "InboundWriteFailStatus=58\r\n", 0x58},  // hexadecimal without "0x" as well
        {"InboundWriteFailStatus=0x14\r\n", "", 0x14},
        {"InboundWriteFailStatus=0x14\r\n", "InboundWriteFailStatus=0x45\r\n", 0x45},
        {"", "InboundWriteFailStatus=0\r\n", 0x64},  // 0 would acknowledge the message
        {"", "InboundWriteFailStatus=none\r\n", 0x64},
        {"", "InboundWriteFailStatus=0x80000000\r\n", 0x64},  // cannot be returned negated
    };
    for (const Case& c : cases) {
        GatewayHome home(std::string("[SMSGW]\r\nModem1=SMPP - hub:2775\r\n") + c.gateway +
                         "[SMPP - hub:2775]\r\n" + c.route);
        EXPECT_EQ(InboundWriteFailStatus("SMPP - hub:2775"), c.status) << c.gateway << c.route;
    }
}

class ReceiveStoreFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseActivityLogs();
        CloseCounters();
    }
    void TearDown() override {
        CloseActivityLogs();
        CloseCounters();
    }

    // The inbound directory lies under a plain file, so no inbound file can be created (even
    // for root, which file modes would not stop).
    void WriteIni(const std::string& routeKeys) {
        home_.SetIni("[SMSGW]\r\nModem1=SMPP - hub:2775\r\nSmsInDir=" + (home_ / "blocked") +
                     "/SMS-IN\r\n[SMPP - hub:2775]\r\n" + routeKeys);
    }

    int Call(const char* message) {
        char options[PDULINK_OPTIONS_SIZE] = "ServiceType=CMT";
        return SmppReceiveMessageCallback(kSection, "+447700900009", "12345", 0, 0, "", message, 0,
                                          0, "", options);
    }

    GatewayHome home_;
};

TEST_F(ReceiveStoreFailureTest, AMessageNotStoredIsRefusedAndTakenOnceThereIsRoom) {
    WriteIni("");
    testing::WriteFile(home_ / "blocked", "not a directory");

    EXPECT_EQ(Call("first try"), -0x64);
    EXPECT_TRUE(InboundFiles("in").empty());
    // The SMSC offers the message again: it is logged when it is stored, not now.
    EXPECT_EQ(InboundLogText().find("first try"), std::string::npos);

    ASSERT_EQ(unlink((home_ / "blocked").c_str()), 0);
    EXPECT_EQ(Call("second try"), 1);
    const auto files = InboundFiles("in");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(LoadInbound(files[0]).data, "second try");
    EXPECT_NE(InboundLogText().find("second try"), std::string::npos);
}

TEST_F(ReceiveStoreFailureTest, TheRouteNamesTheRefusal) {
    WriteIni("InboundWriteFailStatus=0x58\r\n");
    testing::WriteFile(home_ / "blocked", "not a directory");
    EXPECT_EQ(Call("throttled"), -0x58);
}

}  // namespace
}  // namespace msgrelay::routing
