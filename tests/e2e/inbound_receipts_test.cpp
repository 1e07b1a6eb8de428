// Receipts through the real msgrelay: a receipt for a message the gateway submitted is matched
// to the gateway's id and forwarded to the submitting account's receipt URL; a receipt nobody
// knows is retried and then kept as it is; a message given up with a receipt requested brings
// the account a failure receipt.
#include "e2e/inbound_fixture.h"
#include "servers/http_client/http_test_server.h"

namespace msgrelay::testing {
namespace {

class InboundReceiptsTest : public InboundFixture {};

TEST_F(InboundReceiptsTest, AReceiptIsMatchedToOurIdAndForwardedToTheAccountsReceiptUrl) {
    HttpTestServer server([](const HttpExchange&) { return Respond(200, "ok"); });
    Start({}, "", "",
          "[ReceiptURL]\r\nbob=http://127.0.0.1:" + std::to_string(server.Port()) +
              "/dlr?id=@@RECEIPTMESSAGEID@@&from=@@SENDER@@&to=@@RECIP@@\r\n",
          {"--receipt"});
    Queue("M0000701.req",
          "[SMS]\r\nPhoneNumber=447700900701\r\nSender=12345\r\nData=receipt please\r\n"
          "SubmitUser=bob\r\nReceiptRequested=Yes\r\n");
    ASSERT_TRUE(server.WaitForRequests(1, 30s)) << Diagnostics();
    // The SMSC called the message "1"; bob hears of it under the gateway's own id, from the
    // handset the message went to, as his receipts from the gateway itself come.
    EXPECT_EQ(server.Requests()[0].RequestLine(),
              "GET /dlr?id=M0000701&from=447700900701&to=12345 HTTP/1.1");
    EXPECT_TRUE(WaitFor([&] { return Names("SMS-IN/", "*.rec").empty(); }, 10s));
    const std::string log = InLog();
    EXPECT_NE(log.find("SMSCReceiptMsgId=M0000701"), std::string::npos) << log;
    EXPECT_NE(log.find("SMSCReceiptMsgIdOrig=1"), std::string::npos) << log;
}

TEST_F(InboundReceiptsTest, AnUnknownReceiptIsRetriedAndThenKeptAsItIs) {
    Start({Deliver("447700900702", "12345", "id:NOPE sub:001 dlvrd:001 stat:DELIVRD",
                   "\"esm_class\":4,\"tlvs\":{\"receipted_message_id\":\"NOPE\",\"message_state\":2}")},
          "RetryDelay=1\r\n");
    // Looked up four times on the retry schedule (waits of 0, 1, 2 and 3 seconds here), then
    // processed with the SMSC's id: no account, no command, so it is archived.
    const auto archived = WaitForFiles(ArchiveDir(), "*.SMS", 1, 60s);
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_TRUE(HasLine(archived[0], "ReceiptMessageId=NOPE")) << archived[0];
    EXPECT_TRUE(HasLine(archived[0], "RetryCount=4")) << archived[0];
    EXPECT_NE(DebugLog().find("Receipt message id = NOPE not in database for " + route_),
              std::string::npos);
}

TEST_F(InboundReceiptsTest, AGivenUpMessageWithAReceiptRequestedBringsAFailureReceipt) {
    Receives("alice");
    Start({}, "", "", "", {"--status-for", "447700900801=0x0B"});
    Queue("M0000801.req",
          "[SMS]\r\nPhoneNumber=447700900801\r\nSender=12345\r\nData=will fail\r\n"
          "SubmitUser=alice\r\nReceiptRequested=Yes\r\n");
    const auto queued = WaitForFiles("USERS/alice/Q/", "*.req");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(HasLine(queued[0], "ReceiptFailed=Yes")) << queued[0];
    EXPECT_TRUE(HasLine(queued[0], "ReceiptMessageId=M0000801")) << queued[0];
    EXPECT_TRUE(HasLine(queued[0], "Sender=447700900801")) << queued[0];
    EXPECT_TRUE(HasLine(queued[0], "PhoneNumber=12345")) << queued[0];
    EXPECT_NE(queued[0].find("Data=id:M0000801 sub:001 dlvrd:000 submit date:"), std::string::npos)
        << queued[0];
    EXPECT_NE(queued[0].find(" stat:REJECTD err:00B text:will fail"), std::string::npos)
        << queued[0];
    EXPECT_TRUE(Exists(home_ / "Q/M0000801.ERR"));
}

}  // namespace
}  // namespace msgrelay::testing
