// ProcessInboundSMS writing inbound files into a private gateway home.
#include "inbound/process_inbound.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/directories.h"
#include "core/gateway_home.h"
#include "inbound/inbound_directory.h"
#include "inbound/inbound_file.h"
#include "store/sms_message.h"
#include "store/stat_counters.h"
#include "support/test_support.h"

namespace msgrelay::inbound {
namespace {

using testing::GatewayHome;

constexpr const char* kIni =
    "[SMSGW]\r\nMessageIDPrefix=GW\r\n"
    "[SMPPOptions]\r\nuser_message_reference=Yes\r\n";

// The names of the files directly in `dir`, hidden ones included.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

SmsMessage Load(const std::string& path) {
    SmsMessage message;
    ParseSmsMessage(testing::ReadFile(path).value_or(""), &message);
    return message;
}

class ProcessInboundTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseCounters();
        SetInboundWakeEvents(&inboundEvent_, &receiptEvent_);
    }
    void TearDown() override {
        SetInboundWakeEvents(nullptr, nullptr);
        CloseCounters();
    }

    InboundSms Message(const std::string& sender) {
        InboundSms sms;
        sms.route = "SMPP - hub:2775";
        sms.sender = sender;
        sms.recipient = "12345";
        sms.data = "hi";
        return sms;
    }

    GatewayHome home_{kIni};
    platform::AutoResetEvent inboundEvent_;
    platform::AutoResetEvent receiptEvent_;
};

TEST_F(ProcessInboundTest, AMessageBecomesACompleteInFile) {
    std::string extra =
        "SMPPOption_user_message_reference=7; SMPPOption_unlisted=1; ServiceType=CMT; "
        "RouteToLocalUser=alice; ReceivedSMSC=hub";
    const std::string path = ProcessInboundSMS(Message("+447700900009"), extra);
    ASSERT_FALSE(path.empty());
    const std::string dir = InboundSmsDirectory();
    const std::vector<std::string> names = Names(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(dir + names[0], path);
    // MessageIDPrefix, eight hex digits, ".in".
    EXPECT_EQ(names[0].size(), 2u + 8u + 3u);
    EXPECT_EQ(names[0].substr(0, 2), "GW");
    EXPECT_EQ(names[0].substr(10), ".in");

    const SmsMessage loaded = Load(path);
    EXPECT_EQ(loaded.modemName, "SMPP - hub:2775");
    EXPECT_EQ(loaded.sender, "+447700900009");
    EXPECT_EQ(loaded.recipient, "12345");
    EXPECT_EQ(loaded.data, "hi");
    EXPECT_EQ(loaded.serviceType, "CMT");
    // Only options [SMPPOptions] names are kept.
    EXPECT_EQ(loaded.smppOptions, "SMPPOption_user_message_reference=7");
    EXPECT_EQ(loaded.localUser, "alice");
    EXPECT_EQ(loaded.receivedSmsc, "hub");

    EXPECT_TRUE(inboundEvent_.Wait(0));
    EXPECT_FALSE(receiptEvent_.Wait(0));
}

TEST_F(ProcessInboundTest, ReceiptsGoToRecOrRctAndAreCounted) {
    InboundSms receipt = Message("12345");
    receipt.flags = kSmsIsReceipt | kSmsReceiptDelivered;
    receipt.receiptMessageId = "GW0000ABCD";
    std::string extra;
    const std::string rec = ProcessInboundSMS(receipt, extra);
    EXPECT_TRUE(receiptEvent_.Wait(0));
    EXPECT_FALSE(inboundEvent_.Wait(0));

    receipt.receiptMessageId = "smsc-77";
    std::string unresolved = "ResolveReceiptID=Yes";
    const std::string rct = ProcessInboundSMS(receipt, unresolved);
    std::string none;
    const std::string in = ProcessInboundSMS(Message("1"), none);

    ASSERT_GT(rec.size(), 4u);
    ASSERT_GT(rct.size(), 4u);
    EXPECT_EQ(rec.substr(rec.size() - 4), ".rec");
    EXPECT_EQ(rct.substr(rct.size() - 4), ".rct");
    EXPECT_EQ(in.substr(in.size() - 3), ".in");
    const SmsMessage loaded = Load(rec);
    EXPECT_EQ(loaded.receiptMessageId, "GW0000ABCD");
    EXPECT_EQ(loaded.flags & (kSmsIsReceipt | kSmsReceiptDelivered),
              kSmsIsReceipt | kSmsReceiptDelivered);
    EXPECT_EQ(Load(rct).receiptMessageId, "smsc-77");

    FlushCounters();
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsInQSizeCounter)).today, 2u);
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsRcptQSizeCounter)).today, 1u);
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsReceivedCounter)).today, 3u);
}

TEST_F(ProcessInboundTest, ConcurrentWritersGetDistinctCompleteFiles) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string extra;
                ProcessInboundSMS(Message(std::to_string(t * 1000 + i)), extra);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    const std::string dir = InboundSmsDirectory();
    const std::vector<std::string> names = Names(dir);
    EXPECT_FALSE(testing::HasHiddenEntries(dir));
    ASSERT_EQ(names.size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::string> senders;
    for (const std::string& name : names) {
        const SmsMessage loaded = Load(dir + name);
        EXPECT_EQ(loaded.data, "hi") << name;
        senders.insert(loaded.sender);
    }
    EXPECT_EQ(senders.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(InboundDirectoryTest, OverflowDirectoriesTakeMaxQDirEntriesFilesEach) {
    GatewayHome home("[SMSGW]\r\nMaxQDirEntries=2\r\n");
    ResetInboundOverflowForTesting();
    const std::string base = InboundSmsDirectory();
    EXPECT_EQ(InboundDirectoryForNewFile(2, 0x1000), base);
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x1000), base + "00001000/");
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x2000), base + "00001000/");  // the counter goes on
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x2000), base + "00001001/");
    home.SetIni("[SMSGW]\r\nMaxQDirEntries=2\r\nEnableBulkSmsIn=No\r\n");
    EXPECT_EQ(InboundDirectoryForNewFile(100, 0x1000), base);
    ResetInboundOverflowForTesting();
}

}  // namespace
}  // namespace msgrelay::inbound
