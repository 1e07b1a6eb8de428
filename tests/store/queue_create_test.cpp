// Creating queue, spool and segment files: names, collisions, missing directories, and the
// whole path from a record to a file and back.
#include "store/queue_create.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/gateway_home.h"
#include "platform/files.h"
#include "queue_test_support.h"
#include "store/queue_file_format.h"
#include "store/queue_names.h"
#include "store/sms_message.h"

namespace msgrelay {
namespace {

using testing::Exists;
using testing::FileMode;
using testing::GatewayHome;
using testing::HasHiddenEntries;
using testing::ReadFile;
using testing::WriteFile;

constexpr int64_t kNow = 1000;  // the first id of a fresh generator is 1001 = 0x3E9

// The visible entries of `dir`.
std::vector<std::string> AllEntries(const std::string& dir) {
    // EntryKind::kAll lists every kind of visible entry, not only regular files.
    return platform::ListDirectory(dir, "*", platform::EntryKind::kAll);
}

// Every test gets a gateway home whose message ids take the prefix GW-, and an id generator whose
// clock is fixed at kNow.
class CreateTest : public ::testing::Test {
protected:
    std::string Queue() const { return home_ / "Q/"; }

    GatewayHome home_{"[SMSGW]\r\nMessageIDPrefix=GW-\r\n"};
    UniqueIdGenerator ids_{home_ / "UID.DAT", [] { return kNow; }};
};

TEST_F(CreateTest, QueueFileGetsPrefixIdAndContent) {
    std::string path;
    ASSERT_TRUE(CreateQueueFile(Queue(), "req", "[SMS]\r\nPhoneNumber=1\r\n", &path, ids_));
    // The name is the prefix plus the id in eight uppercase hex digits: 1001 gives 000003E9.
    EXPECT_EQ(path, Queue() + "GW-000003E9.req");
    EXPECT_EQ(ReadFile(path), "[SMS]\r\nPhoneNumber=1\r\n");
    // The file is created with mode 0640, and no hidden temporary entry remains in the queue.
    EXPECT_EQ(FileMode(path), 0640);
    EXPECT_FALSE(HasHiddenEntries(Queue()));

    ASSERT_TRUE(CreateQueueFile(Queue(), "req", "second", &path, ids_));
    // The next id, 1002, gives 000003EA.
    EXPECT_EQ(path, Queue() + "GW-000003EA.req");
}

TEST_F(CreateTest, TakenNamesAreSkippedWithFreshIds) {
    // One run has one name taken, another has three. Each run uses its own directory and
    // generator, so its ids start at 1001.
    for (const int taken : {1, 3}) {
        SCOPED_TRACE(taken);
        const std::string dir = home_ / ("Q" + std::to_string(taken) + "/");
        UniqueIdGenerator ids(home_ / ("UID" + std::to_string(taken)), [] { return kNow; });
        for (int i = 1; i <= taken; ++i) {
            WriteFile(dir + QueueFileName("GW-", kNow + i, "req"), "old");
        }
        std::string path;
        ASSERT_TRUE(CreateQueueFile(dir, "req", "new", &path, ids));
        // The file lands on the first free id, kNow + taken + 1. With three taken that is 1004,
        // and the old files are untouched.
        EXPECT_EQ(path, dir + QueueFileName("GW-", kNow + taken + 1, "req"));
        EXPECT_EQ(ReadFile(path), "new");
        for (int i = 1; i <= taken; ++i) {
            EXPECT_EQ(ReadFile(dir + QueueFileName("GW-", kNow + i, "req")), "old");
        }
    }
}

TEST_F(CreateTest, GivesUpAfterAThousandTakenNames) {
    const std::string dir = Queue();
    for (unsigned i = 1; i <= kCreateAttempts; ++i) {
        WriteFile(dir + QueueFileName("GW-", kNow + i, "req"), "old");
    }
    std::string path = "untouched";
    // On failure the path is not assigned, nothing is added to the directory, and no hidden entry
    // is left behind.
    EXPECT_FALSE(CreateQueueFile(dir, "req", "new", &path, ids_));
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(AllEntries(dir).size(), kCreateAttempts);
    EXPECT_FALSE(HasHiddenEntries(dir));
    // The next creation goes on with the first id not tried.
    ASSERT_TRUE(CreateQueueFile(dir, "req", "new", &path, ids_));
    // Ids spent by the failed attempts are not handed out again.
    EXPECT_EQ(path, dir + QueueFileName("GW-", kNow + kCreateAttempts + 1, "req"));
}

// The route and user directories do not exist yet.
TEST_F(CreateTest, MissingDirectoryLevelsAreCreatedForTheSameId) {
    const std::string dir = home_ / "Q/RT_-_SMPP - hub_-_alice###0001/";
    std::string path;
    ASSERT_TRUE(CreateQueueFile(dir, "req", "x", &path, ids_));
    // Creating the directories spends no extra id, so the first id, 1001, is used.
    EXPECT_EQ(path, dir + "GW-000003E9.req");
    EXPECT_EQ(ReadFile(path), "x");
}

TEST_F(CreateTest, AnErrorANameCannotCureStopsAtOnce) {
    WriteFile(home_ / "plainfile", "x");
    std::string path;
    // The target is a path through a regular file, so no other file name could succeed.
    EXPECT_FALSE(CreateQueueFile(home_ / "plainfile/", "req", "x", &path, ids_));
    // Only the first id was spent: retrying a thousand names would not have helped.
    EXPECT_EQ(ids_.Next(), kNow + 2);
}

TEST_F(CreateTest, SpoolFilesFollowTheSequenceAndSkipTakenNames) {
    UniqueIdGenerator probe(home_ / "probe", [] { return kNow; });
    // A probe generator with the same clock but its own state file predicts the spool sequence.
    // Its first value is taken by a file, so creation must land on its second.
    const uint32_t first = probe.NextSpoolValue();
    const uint32_t second = probe.NextSpoolValue();
    WriteFile(Queue() + SpoolFileName(first, "in"), "old");

    std::string path;
    ASSERT_TRUE(CreateSpoolFile(Queue(), "in", "[SMS-IN]\r\n", &path, ids_));
    EXPECT_EQ(path, Queue() + SpoolFileName(second, "in"));
    EXPECT_EQ(ReadFile(path), "[SMS-IN]\r\n");
    EXPECT_EQ(ReadFile(Queue() + SpoolFileName(first, "in")), "old");
}

TEST_F(CreateTest, SegmentFilesAreReplacedWholeAndNeverMixed) {
    const std::string dir = home_ / "Q/sub/";  // missing: created on the way
    std::string path;
    // The name is built from the GW- prefix, the number with ':' written as '!', 0x1F in lowercase
    // hex, then 3 and 2.
    ASSERT_TRUE(CreateSegmentFile(dir, "+44:77", 0x1F, 3, 2, "req", "first", &path));
    EXPECT_EQ(path, dir + "SAR-GW-+44!77-1f-3-2.req");
    EXPECT_EQ(ReadFile(path), "first");

    // A route thread still holding the old file keeps reading the old text in full.
    platform::FileClaim holder = ClaimQueueFile(path);
    ASSERT_TRUE(holder.Valid());
    std::string again;
    // Recreating the same segment returns the same path.
    ASSERT_TRUE(CreateSegmentFile(dir, "+44:77", 0x1F, 3, 2, "req", "second text", &again));
    EXPECT_EQ(again, path);
    char buffer[32] = {};
    // The holder's descriptor still reads the old 5 bytes. The replacement is a new file under the
    // name, not a rewrite of the old file in place.
    EXPECT_EQ(pread(holder.Fd(), buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer), "first");
    EXPECT_EQ(ReadFile(path), "second text");
    EXPECT_FALSE(HasHiddenEntries(dir));
}

TEST_F(CreateTest, RecordToFileAndBack) {
    SmsMessage m;
    m.submittedBy = "SMPP alice";
    m.submitUser = "alice";
    m.sender = "+4470";
    m.recipient = "+4471";
    m.data = "two\r\nlines";
    m.flags = kSmsReceiptRequested;
    m.serviceType = "CMT";
    std::string path;
    // The record is formatted, written, claimed and loaded again. Equality requires every field to
    // survive, including the CR LF inside the data.
    ASSERT_TRUE(CreateQueueFile(Queue(), "req", FormatQueueFile(m), &path, ids_));
    platform::FileClaim claim = ClaimQueueFile(path);
    ASSERT_TRUE(claim.Valid());
    SmsMessage loaded;
    LoadSMSMessage(claim.Fd(), &loaded);
    EXPECT_EQ(loaded, m);
    // Removing through the claim deletes the file.
    EXPECT_EQ(claim.Remove(), 0);
    EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace msgrelay
