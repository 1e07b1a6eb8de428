// SmppReceiveMessageCallback: what a message or receipt from an SMSC leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/gateway_home.h"
#include "routing/receiver_test_support.h"
#include "routing/smpp_receiver.h"
#include "smpp/pdulink.h"
#include "store/activity_log.h"
#include "store/stat_counters.h"

namespace msgrelay::routing {
namespace {

using namespace receiver_test;
using testing::GatewayHome;

constexpr const char* kSection = "SMPP - hub:2775";

// Each test closes the activity logs and counters before and after it runs, so no test starts with
// logs or counts left open by another.
class ReceiveCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseActivityLogs();
        CloseCounters();
    }
    void TearDown() override {
        CloseActivityLogs();
        CloseCounters();
    }

    // Call copies the options into a zero-filled fixed buffer, keeping at least one terminating
    // zero; longer options are cut. The callback gets this buffer, so a test reads options_
    // afterwards to see what was written back. Recipient 12345, pid 0x40, dcs 0x08 and UDH 0504
    // are the same for every call.
    int Call(const char* source, const char* message, unsigned flags, const char* receiptId,
             const std::string& options) {
        std::memset(options_, 0, sizeof options_);
        options.copy(options_, sizeof options_ - 1);
        return SmppReceiveMessageCallback(kSection, source, "12345", 0x40, 0x08, "0504", message,
                                          flags, 0, receiptId, options_);
    }

    // The ini lists the section as Modem1 and gives the route the name Hub, which the activity log
    // shows as SMSCRouteName=Hub.
    GatewayHome home_{
        "[SMSGW]\r\nModem1=SMPP - hub:2775\r\n[SMPP - hub:2775]\r\nRouteName=Hub\r\n"};
    char options_[PDULINK_OPTIONS_SIZE] = {};
};

TEST_F(ReceiveCallbackTest, AMessageIsLoggedAndStoredAsAnInFile) {
    const std::string options =
        "SMPPOption_user_message_reference=7; SMPPOption_source_port=9200; ServiceType=CMT";
    // A return of 1 means the message was accepted.
    EXPECT_EQ(Call("+447700900009", "hello\r\nthere", 0, "", options), 1);
    // Nothing is handed back as a message id for the SMSC.
    EXPECT_EQ(std::string(options_), options);

    const auto files = InboundFiles("in");
    ASSERT_EQ(files.size(), 1u);
    const SmsMessage loaded = LoadInbound(files[0]);
    EXPECT_EQ(loaded.modemName, kSection);
    EXPECT_EQ(loaded.sender, "+447700900009");
    EXPECT_EQ(loaded.recipient, "12345");
    EXPECT_EQ(loaded.data, "hello\r\nthere");
    EXPECT_EQ(loaded.udh, "0504");
    EXPECT_EQ(loaded.pid, 0x40);
    EXPECT_EQ(loaded.dcs, 0x08);
    EXPECT_EQ(loaded.serviceType, "CMT");
    // The stored options keep the SMPPOption_ entries, while ServiceType moves to its own field.
    EXPECT_EQ(loaded.smppOptions,
              "SMPPOption_user_message_reference=7; SMPPOption_source_port=9200");

    const std::string log = InboundLogText();
    EXPECT_NE(log.find("+447700900009"), std::string::npos) << log;
    EXPECT_NE(log.find("SMSCRouteName=Hub"), std::string::npos) << log;
}

TEST_F(ReceiveCallbackTest, AResolvedReceiptIsARecFileWithBothIdsLogged) {
    // The flags 0x04 | 0x08 with a receipt id make this call a receipt: it becomes a rec file,
    // never an in file, and flag 0x08 is still set once the file is loaded back.
    EXPECT_EQ(Call("12345", "id:GW00000001 stat:DELIVRD", 0x04 | 0x08, "GW00000001",
                   "ReceiptMsgIdOrig=smsc-9"),
              1);
    const auto files = InboundFiles("rec");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(InboundFiles("in").empty());
    const SmsMessage loaded = LoadInbound(files[0]);
    EXPECT_EQ(loaded.receiptMessageId, "GW00000001");
    EXPECT_NE(loaded.flags & 0x08u, 0u);
    const std::string log = InboundLogText();
    EXPECT_NE(log.find("SMSCReceiptMsgId=GW00000001"), std::string::npos) << log;
    EXPECT_NE(log.find("SMSCReceiptMsgIdOrig=smsc-9"), std::string::npos) << log;
}

TEST_F(ReceiveCallbackTest, AnUnresolvedReceiptIsAnRctFileWithoutAnActivityLine) {
    // With ResolveReceiptID=Yes and the id 77, the receipt is stored as an rct file and the
    // activity log stays empty.
    EXPECT_EQ(Call("12345", "id:77 stat:DELIVRD", 0x04 | 0x08, "77", "ResolveReceiptID=Yes"), 1);
    const auto files = InboundFiles("rct");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(LoadInbound(files[0]).receiptMessageId, "77");
    EXPECT_EQ(InboundLogText(), "");
}

}  // namespace
}  // namespace msgrelay::routing
