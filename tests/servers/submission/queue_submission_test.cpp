// QueueSubmission: segments, gates, files, and what a failure leaves behind.
#include "servers/submission/queue_submission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <thread>

#include "accounts/user_cache.h"
#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/bulk_queue.h"

namespace msgrelay::submission {
namespace {

using testing::GatewayHome;

class QueueSubmissionTest : public ::testing::Test {
protected:
    explicit QueueSubmissionTest(const std::string& ini = "[SMSGW]\r\nMessageIDPrefix=T\r\n")
        : home_(ini) {
        accounts::ResetUserCacheForTesting();
    }
    ~QueueSubmissionTest() override { accounts::ResetUserCacheForTesting(); }

    static SubmissionToQueue Text(const std::string& text, std::vector<std::string> recipients,
                                  const std::string& account = "") {
        SubmissionToQueue job;
        job.message.submittedBy = "127.0.0.1";
        job.message.submitUser = account;
        std::string error;
        ContentRequest content;
        content.text = text;
        job.content = *EncodeContent(content, &error);
        job.recipients = std::move(recipients);
        return job;
    }
    // Every file under the queue tree, relative to it.
    std::vector<std::string> QueuedFiles() const {
        std::vector<std::string> files;
        if (!std::filesystem::exists(home_ / "Q")) {
            return files;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "Q")) {
            if (entry.is_regular_file()) {
                files.push_back(std::filesystem::relative(entry.path(), home_ / "Q").string());
            }
        }
        return files;
    }
    std::string Read(const std::string& path) const {
        return platform::ReadWholeFile(path).value_or("");
    }

    GatewayHome home_;
};

TEST_F(QueueSubmissionTest, OneFilePerRecipientWithEveryValueOnItsOwnLine) {
    SubmissionToQueue job = Text("Hi", {"447700900001", "447700900002"});
    // A sender smuggling a key of its own, and an extra parameter.
    job.message.sender = "123\r\nSMSCRoute=elsewhere";
    job.extraKeys = {{"Campaign", "spring\r\nSMSCRoute=elsewhere"}};
    const QueueResult result = QueueSubmission(job);
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[1].recipient, "447700900002");
    const std::string file = Read(result.files[0].path);
    EXPECT_NE(file.find("Sender=123\\r\\nSMSCRoute=elsewhere\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\nSMSCRoute=elsewhere"), std::string::npos) << file;
    // The extra parameters come last, after the recipient.
    EXPECT_GT(file.find("Campaign=spring\\r\\nSMSCRoute=elsewhere\r\n"),
              file.find("PhoneNumber=447700900001"))
        << file;
    EXPECT_EQ(result.files[0].messageId,
              result.files[0].path.substr(result.files[0].path.rfind('/') + 1, 9));
    EXPECT_NE(Read(home_.Path() + "/" + platform::ListDirectory(home_.Path(), "SMSWEB-*.LOG").at(0))
                  .find(result.files[1].messageId),
              std::string::npos);
}

// The accounting service may choose a recipient's route; a recipient it chose none for keeps
// the submission's own.
TEST_F(QueueSubmissionTest, TheRouteTheAccountingServiceChoosesIsTheRecipientsRoute) {
    SubmissionToQueue job = Text("Hi", {"447700900001", "447700900002"}, "alice");
    job.preAuthorise = [](unsigned, AccountingChanges*) {
        accounts::PreAuthorisation answer;
        answer.recipientRoutes = {"SMPP - chosen:2775", ""};
        return answer;
    };
    const QueueResult result = QueueSubmission(job);
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued) << result.errorText;
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_NE(Read(result.files[0].path).find("\r\nSMSCRoute=SMPP - chosen:2775\r\n"),
              std::string::npos)
        << Read(result.files[0].path);
    EXPECT_EQ(Read(result.files[1].path).find("SMSCRoute=SMPP"), std::string::npos)
        << Read(result.files[1].path);
}

// What the accounting service's pre-authorisation changed is what is queued: the recipient it
// named for the first, the sender for both.
TEST_F(QueueSubmissionTest, ThePreAuthorisationsChangesAreQueued) {
    SubmissionToQueue job = Text("Hi", {"447700900001", "447700900002"}, "alice");
    job.message.sender = "Old";
    job.preAuthorise = [](unsigned, AccountingChanges* changes) {
        changes->recipients = {"447700900099", std::nullopt};
        changes->sender = "New";
        return accounts::PreAuthorisation{};
    };
    const QueueResult result = QueueSubmission(job);
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued) << result.errorText;
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].recipient, "447700900099");
    EXPECT_EQ(result.files[1].recipient, "447700900002");
    for (const QueuedFile& file : result.files) {
        const std::string text = Read(file.path);
        EXPECT_NE(text.find("Sender=New\r\nPhoneNumber=" + file.recipient + "\r\n"),
                  std::string::npos)
            << text;
    }
}

TEST_F(QueueSubmissionTest, ALongTextBecomesSegmentFilesPerRecipient) {
    const QueueResult result = QueueSubmission(Text(std::string(161, 'a'), {"1", "2", "3"}));
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    EXPECT_EQ(result.segments, 2u);
    ASSERT_EQ(result.files.size(), 6u);
    for (const QueuedFile& file : result.files) {
        EXPECT_TRUE(file.messageId.starts_with("SAR-T")) << file.messageId;
    }
}

// Segment files are named by a unique message number, not by the one-octet reference: many
// long messages to one recipient never share a name, so none overwrites another's segment.
TEST_F(QueueSubmissionTest, SegmentNamesOfManyMessagesToOneRecipientNeverCollide) {
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        const QueueResult result = QueueSubmission(Text(std::string(161, 'b'), {"447700900009"}));
        ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
        for (const QueuedFile& file : result.files) {
            names.insert(file.messageId);
        }
    }
    EXPECT_EQ(names.size(), 600u);
    EXPECT_EQ(QueuedFiles().size(), 600u);
}

class ShortSegmentsTest : public QueueSubmissionTest {
protected:
    ShortSegmentsTest()
        : QueueSubmissionTest(
              "[SMSGW]\r\nMaxSMSSegmentLengthText=40\r\n"
              "DefaultMsgLimitPerDay=1000\r\nDefaultMsgLimitPerMonth=1000\r\n") {}
};

// A text that needs more segments than a message may have is refused whole: never cut, never
// half queued, never charged.
TEST_F(ShortSegmentsTest, ATextBeyondTheSegmentLimitIsRefusedNotCut) {
    // 33 septets a segment: 3300 fit in 100 segments, 3301 do not.
    const QueueResult fits = QueueSubmission(Text(std::string(3300, 'c'), {"1"}, "alice"));
    EXPECT_EQ(fits.outcome, QueueOutcome::kQueued);
    EXPECT_EQ(fits.files.size(), 100u);
    const size_t before = QueuedFiles().size();
    const QueueResult cut = QueueSubmission(Text(std::string(3301, 'c'), {"1"}, "alice"));
    EXPECT_EQ(cut.outcome, QueueOutcome::kTooLong);
    EXPECT_EQ(cut.errorText, "Message too long (more than 100 segments); nothing was queued.");
    EXPECT_EQ(QueuedFiles().size(), before);
}

class QuotaTest : public QueueSubmissionTest {
protected:
    QuotaTest()
        : QueueSubmissionTest(
              "[SMSGW]\r\nDefaultMsgLimitPerDay=4\r\nDefaultMsgLimitPerMonth=100\r\n") {}
};

TEST_F(QuotaTest, TheGatesCountRecipientsTimesSegmentsAndARefusalQueuesNothing) {
    // 3 recipients x 2 segments = 6 > 4.
    const QueueResult refused = QueueSubmission(Text(std::string(161, 'd'), {"1", "2", "3"}, "al"));
    EXPECT_EQ(refused.outcome, QueueOutcome::kRefused);
    EXPECT_EQ(refused.errorText,
              "Account al:  message quota exceeded.  Account can send no more than 4 messages "
              "per day.");
    EXPECT_TRUE(QueuedFiles().empty());
    // Four pass and are counted; the fifth is refused.
    EXPECT_EQ(QueueSubmission(Text(std::string(161, 'd'), {"1", "2"}, "al")).outcome,
              QueueOutcome::kQueued);
    EXPECT_EQ(QueueSubmission(Text("x", {"1"}, "al")).outcome, QueueOutcome::kRefused);
    // Messages the gateway makes itself pass.
    EXPECT_EQ(QueueSubmission(Text("x", {"1"}, "localsystem")).outcome, QueueOutcome::kQueued);
}

// A request none of whose files could be written is not "queued": the caller hears so, and
// nothing is charged or logged for it.
TEST_F(QuotaTest, WhenNoFileCanBeWrittenTheSubmissionSaysSoAndIsNotCharged) {
    testing::WriteFile(home_ / "Q", "not a directory");
    const QueueResult result = QueueSubmission(Text("x", {"1", "2"}, "al"));
    EXPECT_EQ(result.outcome, QueueOutcome::kNotQueued);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.failedRecipients, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(platform::ListDirectory(home_.Path(), "SMSWEB-*.LOG").empty());
    std::filesystem::remove(home_ / "Q");
    // Nothing was charged: the whole quota of 4 is still there.
    EXPECT_EQ(QueueSubmission(Text("x", {"1", "2", "3", "4"}, "al")).outcome,
              QueueOutcome::kQueued);
}

TEST_F(QuotaTest, ARecipientWhoseFilesCannotBeWrittenIsReportedAndOnlyTheRestCharged) {
    SubmissionToQueue job = Text(std::string(161, 'e'), {"1", "2"}, "al");
    // Recipient 2's second segment cannot be written: its first must not stay behind.
    job.sources.createSegment = [](const std::string& directory, const std::string& name,
                                   std::string_view content) {
        return name.starts_with("SAR-2-") && name.ends_with("-2.req")
                   ? ENOSPC
                   : CreateNewSegmentFile(directory, name, content);
    };
    const QueueResult result = QueueSubmission(job);
    EXPECT_EQ(result.outcome, QueueOutcome::kPartlyQueued);
    EXPECT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.failedRecipients, (std::vector<std::string>{"2"}));
    EXPECT_EQ(QueuedFiles().size(), 2u);
    // 2 of 4 were charged: two more pass, a fifth does not.
    EXPECT_EQ(QueueSubmission(Text(std::string(161, 'e'), {"1"}, "al")).outcome,
              QueueOutcome::kQueued);
    EXPECT_EQ(QueueSubmission(Text("x", {"1"}, "al")).outcome, QueueOutcome::kRefused);
}

TEST_F(QueueSubmissionTest, ASimulatedInboundMessageGoesToTheInboundThreadsUngated) {
    SubmissionToQueue job = Text("Hello", {"12345"}, "al");
    job.inbound = true;
    job.message.sender = "447700900001";
    job.message.localUser = "bob";
    const QueueResult result = QueueSubmission(job);
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    ASSERT_EQ(result.files.size(), 1u);
    const std::string file = Read(result.files[0].path);
    EXPECT_TRUE(file.starts_with("[SMS-IN]\r\n")) << file;
    EXPECT_NE(file.find("RouteToLocalUser=bob\r\n"), std::string::npos) << file;
    EXPECT_NE(result.files[0].path.find("/SMS-IN/"), std::string::npos);
    EXPECT_TRUE(QueuedFiles().empty());
}

}  // namespace
}  // namespace msgrelay::submission

namespace msgrelay::submission {
namespace {

class BulkTest : public QueueSubmissionTest {
protected:
    BulkTest() : QueueSubmissionTest("[SMSGW]\r\nMaxQDirEntries=3\r\nMessageIDPrefix=B\r\n") {}
};

// More recipients than one queue directory takes: one job in the bulk queue, the message
// written once per segment and the recipients in blocks, under names no two messages share.
TEST_F(BulkTest, ALongListBecomesOneBulkJob) {
    SubmissionToQueue job = Text(std::string(161, 'f'), {"11", "12", "13", "14", "15", "16", "17"});
    job.message.smscRoute = "SMPP - 127.0.0.1:1";
    const QueueResult result = QueueSubmission(job);
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    EXPECT_EQ(result.bulkRecipients, 7u);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_TRUE(QueuedFiles().empty());
    const std::string dir = home_ / ("BULKQ/" + result.files[0].messageId + "/");
    EXPECT_EQ(platform::ListDirectory(dir, "*"),
              (std::vector<std::string>{"M1.REQ", "M2.REQ", "R0000001.BLK", "R0000002.BLK",
                                        "R0000003.BLK"}));
    const std::string first = Read(dir + "M1.REQ");
    EXPECT_TRUE(first.starts_with("[SMS]\r\n")) << first;
    EXPECT_EQ(first.find("PhoneNumber="), std::string::npos) << first;
    EXPECT_EQ(first.find("SMSCRoute="), std::string::npos) << first;
    EXPECT_NE(first.find("UDH=050003"), std::string::npos) << first;
    std::set<std::string> names;
    for (const char* block : {"R0000001.BLK", "R0000002.BLK", "R0000003.BLK"}) {
        const std::string lines = Read(dir + block);
        for (size_t at = 0; at < lines.size();) {
            const size_t end = lines.find("\r\n", at);
            const std::string line = lines.substr(at, end - at);
            EXPECT_TRUE(line.starts_with("SAR-B1")) << line;
            EXPECT_NE(line.find("-2-@@CTR@@.req=1"), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(";SMPP - 127.0.0.1:1")) << line;
            names.insert(line.substr(0, line.find('=')));
            at = end + 2;
        }
    }
    EXPECT_EQ(names.size(), 7u);
    // Three recipients a block: the last holds the seventh alone.
    const std::string last = Read(dir + "R0000003.BLK");
    EXPECT_NE(last.find("=17;"), std::string::npos) << last;
    EXPECT_EQ(last.find("\r\n"), last.size() - 2) << last;
}

// A bulk thread may take up a job the moment it sees it: a job is never seen before all its lists
// are written, so one the writer then gives up (and the client is told was not queued) has
// sent nothing. A watcher stands in for the bulk threads, looking while the job is written.
TEST_F(BulkTest, AJobIsSeenOnlyOnceWhole) {
    std::vector<std::string> recipients;
    for (int i = 0; i < 3000; ++i) {
        recipients.push_back(std::to_string(447700000000 + i));
    }
    std::atomic<bool> done{false};
    std::atomic<size_t> partialSightings{0};
    std::thread watcher([&] {
        const std::string bulk = home_ / "BULKQ/";
        while (!done.load()) {
            for (const std::string& job :
                 platform::ListDirectory(bulk, "*", platform::EntryKind::kDirectories)) {
                if (platform::ListDirectory(bulk + job + "/", "R*.BLK").size() < 1000) {
                    ++partialSightings;
                }
            }
        }
    });
    const QueueResult result = QueueSubmission(Text("hello", recipients));
    done.store(true);
    watcher.join();
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    EXPECT_EQ(partialSightings.load(), 0u);
    const std::string dir = home_ / ("BULKQ/" + result.files[0].messageId + "/");
    EXPECT_EQ(platform::ListDirectory(dir, "R*.BLK").size(), 1000u);
    EXPECT_TRUE(platform::ListDirectory(home_ / "BULKQ/", "*", platform::EntryKind::kAll).size() ==
                1u);
}

// Recipients that are not plain digits (AllowAlphaRecip) still give list lines the bulk threads
// can expand: every character a file name cannot hold is written as in a segment file's name.
TEST_F(BulkTest, RecipientsWithPathCharactersGiveNamesTheBulkThreadsExpand) {
    const QueueResult result =
        QueueSubmission(Text(std::string(161, 'f'), {"x/1", "x\\2", "..", "x|4"}));
    ASSERT_EQ(result.outcome, QueueOutcome::kQueued);
    UniqueIdGenerator ids(home_ / "BULK-UID.DAT");
    BulkQueueOptions options;
    options.bulkDirectory = home_ / "BULKQ/";
    options.queueDirectory = home_ / "Q/";
    options.ids = &ids;
    options.now = [] { return SendTime{2026, 12, 13, 22, 27}; };
    options.stopping = [] { return false; };
    options.pause = [](unsigned, int) { return false; };
    options.written = [](const std::string&) {};
    const BulkPassResult pass = ProcessBulkQueue(options);
    EXPECT_EQ(pass.linesRefused, 0u);
    EXPECT_EQ(pass.filesWritten, 8u);
    EXPECT_EQ(QueuedFiles().size(), 8u);
}

}  // namespace
}  // namespace msgrelay::submission
