// Receipts: an SMSC's id resolved to the gateway's own, also when the receipt overtook the
// recording of the id; receipts the gateway writes itself for accounts; their way to the
// account's queue.
#include "inbound/inbound_test_support.h"
#include "inbound/local_receipts.h"
#include "inbound/receipt_resolution.h"

namespace msgrelay::inbound {
namespace {

using namespace testing;

class ReceiptsTest : public InboundThreadFixture {
protected:
    InboundFileFields SmscReceipt(const std::string& smscId) {
        InboundFileFields f = Message("id:" + smscId + " sub:001 dlvrd:001 stat:DELIVRD", "447700900001");
        f.recipient = "12345";
        f.flags = kSmsIsReceipt | kSmsReceiptDelivered;
        f.receiptMessageId = smscId;
        return f;
    }
    std::vector<SmsMessage> AccountQueue(const std::string& account) {
        std::vector<SmsMessage> messages;
        const std::string dir = *UserQueueDirectory(account);
        for (const std::string& name : Files(dir, "*.req")) {
            messages.push_back(LoadText(ReadFile(dir + name).value_or("")));
        }
        return messages;
    }
};

TEST_F(ReceiptsTest, AReceiptThatOvertookItsIdIsResolvedOnALaterAttempt) {
    Receives("alice");
    const std::string path = Drop("GW00000041.rct", SmscReceipt("S1"));
    EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts), 1u);
    EXPECT_EQ(LoadText(ReadFile(path).value_or("")).retryCount, 1u);
    EXPECT_TRUE(AccountQueue("alice").empty());

    // The route thread records the SMSC's id a moment later.
    ASSERT_NE(SMSCMessageIdAdd(kRoute, "S1", "GW0000ABCD", "alice", "12345", "447700900001"), 0);
    EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts), 1u);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    const auto queued = AccountQueue("alice");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].receiptMessageId, "GW0000ABCD");
    EXPECT_EQ(queued[0].data, "id:GW0000ABCD sub:001 dlvrd:001 stat:DELIVRD");
    EXPECT_EQ(queued[0].localUser, "alice");
    // The stored message went from 12345 to the handset 447700900001: its receipt comes from
    // the handset, as the SMSC sends it and as the gateway writes its own.
    EXPECT_EQ(queued[0].sender, "447700900001");
    EXPECT_EQ(queued[0].recipient, "12345");
    EXPECT_NE(queued[0].flags & kSmsReceiptDelivered, 0u);
}

TEST_F(ReceiptsTest, AReceiptStillUnknownAfterItsRetriesIsProcessedAsItIs) {
    const std::string path = Drop("GW00000042.rct", SmscReceipt("S2"));
    for (uint32_t attempt = 1; attempt <= kReceiptLookupRetries + 1; ++attempt) {
        EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts, 3600 * attempt), 1u);
        ASSERT_TRUE(msgrelay::testing::Exists(path)) << attempt;
        EXPECT_EQ(LoadText(ReadFile(path).value_or("")).retryCount, attempt);
    }
    EXPECT_EQ(Pass(InboundThreadKind::kUnresolvedReceipts, 3600 * 10), 1u);
    EXPECT_FALSE(msgrelay::testing::Exists(path));
    // No account and no command: kept in the archive with the SMSC's id.
    ASSERT_EQ(Archived("GW00000042.SMS").size(), 1u);
    EXPECT_EQ(LoadText(ArchivedText("GW00000042.SMS")).receiptMessageId, "S2");
}

TEST_F(ReceiptsTest, AFailureReceiptForAnAccountReachesItsQueue) {
    Receives("alice");
    SmsMessage sent;
    sent.submitUser = "alice";
    sent.sender = "12345";
    sent.recipient = "447700900002";
    sent.data = "Your parcel arrives tomorrow morning";
    sent.serviceType = "CMT";
    const int64_t submitted = std::time(nullptr) - 60;
    ASSERT_TRUE(LocalReceiptFailed(sent, "GW00000050", submitted, "SYSTEM", 11));
    const auto rec = Inbound("*.REC");
    ASSERT_EQ(rec.size(), 1u);
    const SmsMessage file = LoadText(ReadFile(InboundSmsDirectory() + rec[0]).value_or(""));
    EXPECT_EQ(file.sender, "447700900002");
    EXPECT_EQ(file.recipient, "12345");
    EXPECT_EQ(file.receiptMessageId, "GW00000050");
    EXPECT_NE(file.flags & kSmsReceiptFailed, 0u);
    EXPECT_TRUE(file.data.starts_with("id:GW00000050 sub:001 dlvrd:000 submit date:")) << file.data;
    EXPECT_NE(file.data.find(" stat:REJECTD err:00B text:Your parcel arrives"), std::string::npos)
        << file.data;

    EXPECT_EQ(Pass(InboundThreadKind::kReceipts), 1u);
    const auto queued = AccountQueue("alice");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].receiptMessageId, "GW00000050");
    EXPECT_EQ(queued[0].serviceType, "CMT");
    EXPECT_TRUE(Inbound("*.REC").empty());
}

TEST_F(ReceiptsTest, AnAccountThatTakesNoReceiptsGetsNone) {
    SmsMessage sent;
    sent.submitUser = "carol";  // no RECV.FLG, no receipt URL
    sent.sender = "12345";
    sent.recipient = "447700900003";
    EXPECT_FALSE(LocalReceiptFailed(sent, "GW00000051", 0, "SYSTEM", 11));
    EXPECT_TRUE(Inbound().empty());
}

}  // namespace
}  // namespace msgrelay::inbound
