// The wake-up events of the inbound threads as start-up wires them: a new inbound file wakes a
// thread that deals with it, whichever other thread waits at the same time.
#include "app/inbound_wake.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gateway_home.h"
#include "inbound/process_inbound.h"
#include "store/sms_message.h"
#include "store/stat_counters.h"

namespace msgrelay::app {
namespace {

using inbound::InboundThreadKind;
using testing::GatewayHome;

TEST(InboundWakeTest, ANewFileWakesItsOwnThreadsAfterAnotherKindTookAWake) {
    struct Case {
        const char* what;
        uint32_t flags;
        const char* receiptId;
        const char* extra;
        InboundThreadKind owner;  // the threads that deal with the file
        InboundThreadKind other;  // threads that scan other files
    };
    const Case cases[] = {
        {"receipt with our id (.rec)", kSmsIsReceipt | kSmsReceiptDelivered, "GW00000001", "",
         InboundThreadKind::kReceipts, InboundThreadKind::kUnresolvedReceipts},
        {"receipt with the SMSC's id (.rct)", kSmsIsReceipt | kSmsReceiptDelivered, "smsc-77",
         "ResolveReceiptID=Yes", InboundThreadKind::kUnresolvedReceipts,
         InboundThreadKind::kReceipts},
        {"message (.in)", 0, "", "", InboundThreadKind::kMessagesAndSegments,
         InboundThreadKind::kReceipts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayHome home("[SMSGW]\r\nMessageIDPrefix=GW\r\n");
        CloseCounters();
        GatewayState state;
        InstallInboundWakeEvents(state);

        inbound::InboundSms sms;
        sms.route = "SMPP - hub:2775";
        sms.sender = "12345";
        sms.recipient = "+447700900009";
        sms.data = "id:1 stat:DELIVRD";
        sms.flags = c.flags;
        sms.receiptMessageId = c.receiptId;
        std::string extra = c.extra;
        ASSERT_TRUE(inbound::ProcessInboundSMS(sms, extra).Acknowledge());

        // A thread of the other kind was waiting as well and takes whatever wake it is given.
        InboundWakeOf(state, c.other).Wait(0);
        // The file's own threads are woken all the same.
        EXPECT_TRUE(InboundWakeOf(state, c.owner).Wait(0));

        inbound::SetInboundWakeEvents(nullptr, nullptr, nullptr);
        CloseCounters();
    }
}

}  // namespace
}  // namespace msgrelay::app
