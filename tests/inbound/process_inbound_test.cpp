// ProcessInboundSMS writing inbound files into a private gateway home.
#include "inbound/process_inbound.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_admin.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "inbound/inbound_directory.h"
#include "inbound/inbound_file.h"
#include "inbound/local_users.h"
#include "platform/files.h"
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
    // Entries come in readdir order, which is unspecified, so callers only count them or look at
    // each one. If opendir fails, the list is empty and the callers' size assertions fail.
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

// A missing file reads as empty text, so every field keeps its default; the parser's result is not
// checked.
SmsMessage Load(const std::string& path) {
    SmsMessage message;
    ParseSmsMessage(testing::ReadFile(path).value_or(""), &message);
    return message;
}

class ProcessInboundTest : public ::testing::Test {
protected:
    // The three events are members, so TearDown unregisters them before the fixture destroys them.
    // Wait(0) on an auto-reset event polls without blocking and clears the signal it finds.
    void SetUp() override {
        CloseCounters();
        SetInboundWakeEvents(&inboundEvent_, &receiptEvent_, &unresolvedReceiptEvent_);
    }
    void TearDown() override {
        SetInboundWakeEvents(nullptr, nullptr, nullptr);
        CloseCounters();
    }

    // Only the sender varies, which is what lets the concurrency test tell the 200 files apart.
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
    platform::AutoResetEvent unresolvedReceiptEvent_;
};

TEST_F(ProcessInboundTest, AMessageBecomesACompleteInFile) {
    std::string extra =
        "SMPPOption_user_message_reference=7; SMPPOption_unlisted=1; ServiceType=CMT; "
        "RouteToLocalUser=alice; ReceivedSMSC=hub";
    const std::string path = ProcessInboundSMS(Message("+447700900009"), extra).path;
    ASSERT_FALSE(path.empty());
    const std::string dir = InboundSmsDirectory();
    const std::vector<std::string> names = Names(dir);
    ASSERT_EQ(names.size(), 1u);
    // The directory path must end with a separator, because dir + name equals the returned path.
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

    // A plain message signals only the inbound event.
    EXPECT_TRUE(inboundEvent_.Wait(0));
    EXPECT_FALSE(receiptEvent_.Wait(0));
}

TEST_F(ProcessInboundTest, ReceiptsGoToRecOrRctAndAreCounted) {
    InboundSms receipt = Message("12345");
    receipt.flags = kSmsIsReceipt | kSmsReceiptDelivered;
    receipt.receiptMessageId = "GW0000ABCD";
    std::string extra;
    const std::string rec = ProcessInboundSMS(receipt, extra).path;
    EXPECT_TRUE(receiptEvent_.Wait(0));
    EXPECT_FALSE(inboundEvent_.Wait(0));
    EXPECT_FALSE(unresolvedReceiptEvent_.Wait(0));

    receipt.receiptMessageId = "smsc-77";
    // The same receipt with "ResolveReceiptID=Yes" becomes an .rct instead of a .rec.
    std::string unresolved = "ResolveReceiptID=Yes";
    const std::string rct = ProcessInboundSMS(receipt, unresolved).path;
    EXPECT_TRUE(unresolvedReceiptEvent_.Wait(0));
    EXPECT_FALSE(receiptEvent_.Wait(0));
    std::string none;
    const std::string in = ProcessInboundSMS(Message("1"), none).path;

    // These size checks keep the substr calls below from being given an out-of-range start.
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

    // The counters are flushed before they are read. The three calls count as three received; two
    // of them add to the inbound queue size and one to the receipt queue size.
    FlushCounters();
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsInQSizeCounter)).today, 2u);
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsRcptQSizeCounter)).today, 1u);
    EXPECT_EQ(ReadCounter(StatCounterName(kSmsReceivedCounter)).today, 3u);
}

// Four threads × 50 calls must give 200 files, with no hidden entries left behind.
TEST_F(ProcessInboundTest, ConcurrentWritersGetDistinctCompleteFiles) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        writers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string extra;
                // The sender t*1000+i is unique while i stays below 1000; for example, thread 1,
                // call 5 gives "1005". So 200 distinct senders means no file replaced another.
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

// Where ProcessInboundSMS puts a message: an account's queue, another route's queue, or the
// inbound directory, as the receiving route's section and the accounts decide.
class InboundDestinationTest : public ::testing::Test {
protected:
    // The same name is used as the Modem1 value and as the route's section header.
    static constexpr const char* kRoute = "SMPP - hub:2775";

    void SetUp() override {
        CloseCounters();
        ResetInboundRoutingCache();
    }
    void TearDown() override {
        ResetInboundRoutingCache();
        CloseCounters();
    }
    // SMSGW.INI with `globalKeys` in [SMSGW], the route's section holding `routeKeys`, and the
    // other sections in `more`.
    void Configure(const std::string& routeKeys, const std::string& more = "",
                   const std::string& globalKeys = "") {
        // `more` follows the route keys, so extra sections come after the route's section. The
        // cache is reset after each rewrite so that tests calling Configure twice see the new
        // settings.
        home_.SetIni("[SMSGW]\r\nMessageIDPrefix=GW\r\n" + globalKeys + "Modem1=" + kRoute +
                     "\r\n[" + kRoute + "]\r\n" + routeKeys + more);
        ResetInboundRoutingCache();
    }
    // An empty RECV.FLG in the account's directory marks it as receiving. The optional is
    // dereferenced unchecked.
    void Receives(const std::string& account) {
        testing::WriteFile(*UserDirectory(account) + "RECV.FLG", "");
    }
    std::vector<std::string> Files(const std::string& dir) {
        return platform::ListDirectory(dir, "*");
    }
    InboundSms Message(const std::string& recipient = "12345") {
        InboundSms sms;
        sms.route = kRoute;
        sms.sender = "+447700900009";
        sms.recipient = recipient;
        sms.data = "hello";
        return sms;
    }

    // The home starts with an empty ini; each test calls Configure.
    GatewayHome home_{""};
};

TEST_F(InboundDestinationTest, RouteLocalWithRecvFlagGoesStraightToTheAccountsQueue) {
    Configure("RouteLocal=alice\r\n");
    Receives("alice");
    std::string extra;
    const InboundResult result = ProcessInboundSMS(Message(), extra);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    const std::string queue = *UserQueueDirectory("alice");
    // rfind(queue, 0) == 0 is a prefix test: the file lies under alice's queue.
    ASSERT_EQ(result.path.rfind(queue, 0), 0u) << result.path;
    EXPECT_EQ(result.path.substr(result.path.size() - 4), ".req");
    const std::string text = testing::ReadFile(result.path).value_or("");
    EXPECT_TRUE(text.starts_with("[SMS]\r\n")) << text;
    const SmsMessage loaded = Load(result.path);
    EXPECT_EQ(loaded.localUser, "alice");
    EXPECT_EQ(loaded.modemName, kRoute);
    // A message delivered to an account leaves nothing in the inbound directory.
    EXPECT_TRUE(Files(InboundSmsDirectory()).empty());
}

// A route or table may name an account in any case; the message goes to the queue under the
// account record's spelling, where its SMPP receivers and its logs look.
TEST_F(InboundDestinationTest, AnAccountNamedInAnotherCaseGetsTheMessageInItsOwnQueue) {
    // The account is created in lower case; the route below names it in upper case.
    ASSERT_EQ(accounts::AddAccount("nina", "pw", accounts::AccountAccess{true, false, true}),
              accounts::AccountResult::kOk);
    Receives("nina");
    std::string extra;
    Configure("RouteLocal=NINA\r\n");
    InboundResult result = ProcessInboundSMS(Message(), extra);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    EXPECT_EQ(result.path.rfind(*UserQueueDirectory("nina"), 0), 0u) << result.path;
    EXPECT_EQ(Load(result.path).localUser, "nina");

    // The table, for a proposed account that does not receive.
    Configure("RouteLocal=nobody\r\n", "[Inbound SMS Routing]\r\nNINA=777*\r\n");
    result = ProcessInboundSMS(Message("7771"), extra);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    EXPECT_EQ(result.path.rfind(*UserQueueDirectory("nina"), 0), 0u) << result.path;
    // No directory appears under the other spellings, so delivery used the record's "nina".
    EXPECT_FALSE(testing::Exists(*UserDirectory("NINA")));
    EXPECT_FALSE(testing::Exists(*UserDirectory("Nina")));
}

TEST_F(InboundDestinationTest, WithoutRecvFlagTheTableDecidesAndWithoutAMatchItIsAnInboundFile) {
    // 123456 matches both patterns, and the longer 12345* wins. acctB has no RECV.FLG, yet the
    // table still puts the file in its queue.
    Configure("RouteLocal=alice\r\n", "[Inbound SMS Routing]\r\nacctA=1234*\r\nacctB=12345*\r\n");
    std::string extra;
    // alice does not receive: the table gives 123456 to the longer pattern.
    InboundResult result = ProcessInboundSMS(Message("123456"), extra);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    EXPECT_EQ(result.path.rfind(*UserQueueDirectory("acctB"), 0), 0u) << result.path;
    EXPECT_EQ(Load(result.path).localUser, "acctB");
    // No match: an inbound file that still names the proposed account for the inbound threads.
    result = ProcessInboundSMS(Message("999"), extra);
    EXPECT_EQ(result.path.rfind(InboundSmsDirectory(), 0), 0u) << result.path;
    EXPECT_EQ(Load(result.path).localUser, "alice");
}

TEST_F(InboundDestinationTest, PrefixRulesRewriteTheAddressesFirst) {
    // "+44" becomes "0", so "+447700900009" gives "07700900009". The empty "from" prefix prepends
    // "99" to every recipient, so "123" gives "99123".
    Configure("InSenderPrefixConvert=+44:0\r\nInRecipPrefixConvert=:99\r\n");
    std::string extra;
    const SmsMessage loaded = Load(ProcessInboundSMS(Message("123"), extra).path);
    EXPECT_EQ(loaded.sender, "07700900009");
    EXPECT_EQ(loaded.recipient, "99123");
}

TEST_F(InboundDestinationTest, ReRoutedMessagesGoToTheOutboundQueueAndNameTheirFile) {
    Configure("ReRouteReceived=Yes\r\n");
    std::string extra = "ServiceType=CMT";
    InboundResult result = ProcessInboundSMS(Message(), extra);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    EXPECT_EQ(result.path.rfind(QueueDirectory(), 0), 0u) << result.path;
    // The ten characters after the last slash are the id: "GW" plus eight hex digits.
    const std::string id = result.path.substr(result.path.rfind('/') + 1, 10);
    // ProcessInboundSMS appends "; SMSCMsgId=<id>" to the caller's string, which is why extra is
    // passed as non-const.
    EXPECT_EQ(extra, "ServiceType=CMT; SMSCMsgId=" + id);
    SmsMessage loaded = Load(result.path);
    EXPECT_EQ(loaded.smscRoute, "");  // "Yes": any route
    EXPECT_EQ(loaded.recipient, "12345");

    // A named route is written into the file; a segment keeps its segment name.
    Configure("ReRouteReceived=SMPP - other:1\r\n");
    InboundSms segment = Message();
    segment.udh = "0500030A0302";
    std::string none;
    result = ProcessInboundSMS(segment, none);
    ASSERT_EQ(result.disposition, InboundDisposition::kStored);
    EXPECT_NE(result.path.find("SAR-"), std::string::npos) << result.path;
    EXPECT_NE(result.path.find("-a-3-2.req"), std::string::npos) << result.path;
    EXPECT_EQ(Load(result.path).smscRoute, "SMPP - other:1");
    // Neither re-routed message leaves a file in the inbound directory.
    EXPECT_TRUE(Files(InboundSmsDirectory()).empty());
}

TEST_F(InboundDestinationTest, AnUnresolvedReceiptIsResolvedBeforeItIsRouted) {
    Configure("RouteLocal=alice\r\n");
    Receives("alice");
    InboundSms receipt = Message();
    receipt.flags = kSmsIsReceipt | kSmsReceiptDelivered;
    receipt.receiptMessageId = "77";
    std::string extra = "ResolveReceiptID=Yes";
    const InboundResult result = ProcessInboundSMS(receipt, extra);
    // The result is an .rct rather than a .req in alice's queue, even though alice receives.
    EXPECT_EQ(result.path.substr(result.path.size() - 4), ".rct") << result.path;
}

TEST_F(InboundDestinationTest, AnAccountsMessageIsCopiedForTwoWayProcessingWhenAsked) {
    // The third argument puts the key in [SMSGW].
    Configure("RouteLocal=alice\r\n", "", "DuplicateUserMessagesFor2Way=Yes\r\n");
    Receives("alice");
    std::string extra;
    const InboundResult result = ProcessInboundSMS(Message(), extra);
    EXPECT_EQ(result.path.rfind(*UserQueueDirectory("alice"), 0), 0u);
    const auto copies = Files(InboundSmsDirectory());
    ASSERT_EQ(copies.size(), 1u);
    const SmsMessage copy = Load(InboundSmsDirectory() + copies[0]);
    EXPECT_TRUE(copy.duplicateForTwoWay);
    // The two-way copy names no account.
    EXPECT_EQ(copy.localUser, "");
}

// Messages and receipts that an account takes have a key each for their two-way copy: one
// does not copy the other kind.
TEST_F(InboundDestinationTest, AReceiptIsCopiedForTwoWayOnlyUnderTheReceiptsKey) {
    struct Row {
        bool receipt;
        const char* key;
        bool copied;
    };
    const Row rows[] = {
        {true, "DuplicateUserReceiptsFor2Way", true},
        {true, "DuplicateUserMessagesFor2Way", false},
        {false, "DuplicateUserReceiptsFor2Way", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.receipt ? "receipt, " : "message, ") + row.key);
        // Each row rewrites the ini, so only that row's key is set.
        Configure("RouteLocal=alice\r\n", "", std::string(row.key) + "=Yes\r\n");
        Receives("alice");
        InboundSms sms = Message();
        if (row.receipt) {
            sms.flags = kSmsIsReceipt | kSmsReceiptDelivered;
            sms.receiptMessageId = "GW00000042";
        }
        std::string extra;
        const InboundResult result = ProcessInboundSMS(sms, extra);
        ASSERT_EQ(result.disposition, InboundDisposition::kStored);
        EXPECT_EQ(result.path.rfind(*UserQueueDirectory("alice"), 0), 0u) << result.path;
        const auto copies = Files(InboundSmsDirectory());
        ASSERT_EQ(copies.size(), row.copied ? 1u : 0u);
        if (row.copied) {
            const SmsMessage copy = Load(InboundSmsDirectory() + copies[0]);
            EXPECT_TRUE(copy.duplicateForTwoWay);
            EXPECT_EQ(copy.receiptMessageId, "GW00000042");
            EXPECT_EQ(copies[0].substr(copies[0].size() - 4), ".rec") << copies[0];
            // The copy is removed so the next row's count starts from zero. The file left in
            // alice's queue does not affect these counts.
            std::remove((InboundSmsDirectory() + copies[0]).c_str());
        }
    }
}

TEST_F(InboundDestinationTest, ATlvValueCannotChooseTheAccount) {
    // The receiver's items are found by exact name: neither a value holding "RouteToLocalUser="
    // nor one holding "; RouteToLocalUser=" (as "," once the library wrote it) adds an item.
    Configure("");
    // mallory receives, so if either value had added a RouteToLocalUser item, the message would
    // have landed in mallory's queue.
    Receives("mallory");
    std::string extra =
        "SMPPOption_x=RouteToLocalUser=mallory; SMPPOption_y=a, RouteToLocalUser=mallory";
    const InboundResult result = ProcessInboundSMS(Message(), extra);
    EXPECT_EQ(result.path.rfind(InboundSmsDirectory(), 0), 0u) << result.path;
    EXPECT_EQ(Load(result.path).localUser, "");
}

TEST(InboundDirectoryTest, OverflowDirectoriesTakeMaxQDirEntriesFilesEach) {
    GatewayHome home("[SMSGW]\r\nMaxQDirEntries=2\r\n");
    // The overflow state is reset before and after the test so no other test inherits it.
    ResetInboundOverflowForTesting();
    const std::string base = InboundSmsDirectory();
    // A first argument equal to the limit of 2 still gives the base directory; 3 overflows into a
    // directory named by eight hex digits.
    EXPECT_EQ(InboundDirectoryForNewFile(2, 0x1000), base);
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x1000), base + "00001000/");
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x2000), base + "00001000/");  // the counter goes on
    // Each overflow directory takes two files: after two files in 00001000, the name counts on to
    // 00001001, and the 0x2000 passed in does not restart it.
    EXPECT_EQ(InboundDirectoryForNewFile(3, 0x2000), base + "00001001/");
    home.SetIni("[SMSGW]\r\nMaxQDirEntries=2\r\nEnableBulkSmsIn=No\r\n");
    // With EnableBulkSmsIn=No, even 100 stays in the base directory.
    EXPECT_EQ(InboundDirectoryForNewFile(100, 0x1000), base);
    ResetInboundOverflowForTesting();
}

}  // namespace
}  // namespace msgrelay::inbound
