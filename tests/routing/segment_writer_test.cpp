// Queueing long messages as files: names, contents read back by the store's loader, the
// settings that shape them, and a message that is queued whole or not at all.
#include "routing/segment_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/gateway_home.h"
#include "platform/files.h"
#include "store/queue_names.h"
#include "store/sms_message.h"
#include "textcodec/text_codec.h"

namespace msgrelay {
namespace {

using testing::GatewayHome;
using testing::HasHiddenEntries;
using testing::ReadFile;
using testing::WriteFile;

// The expected message number 0x3E9 and the "3e9" in every expected file name depend on this clock
// value, so changing it changes those expectations too.
constexpr int64_t kNow = 1000;  // a fresh generator's first id is 1001 = 0x3e9

// Lists every entry kind, not just ".req" files, so a count also catches any other file the writer
// leaves behind in the queue.
std::vector<std::string> Entries(const std::string& dir) {
    return platform::ListDirectory(dir, "*", platform::EntryKind::kAll);
}

// A missing file reads as "" and the parse result is ignored, so a wrong path shows up as
// mismatching fields rather than as an abort.
SmsMessage Load(const std::string& path) {
    SmsMessage loaded;
    ParseSmsMessage(ReadFile(path).value_or(""), &loaded);
    return loaded;
}

// Each test gets a fresh home whose settings set MessageIDPrefix=GW-, which is why the expected
// segment names carry "GW-" after "SAR-".
class SegmentWriterTest : public ::testing::Test {
protected:
    // The trailing slash lets tests build paths by plain concatenation, as in Queue() + "SAR-...".
    std::string Queue() const { return home_ / "Q/"; }

    // Every field is set to a distinct value so the tests can check that each one reaches every
    // segment. The dashes in the recipient also end up in the file names.
    SmsMessage Message(std::string text) const {
        SmsMessage m;
        m.submittedBy = "HTTP 10.0.0.1";
        m.submitUser = "alice";
        m.sender = "+4470";
        m.recipient = "+44-7700-900123";
        m.data = std::move(text);
        m.pid = 0x41;
        m.serviceType = "CMT";
        m.flags = kSmsReceiptRequested;
        return m;
    }

    // Each call hands out pointers to the same fixture generators, so calls within one test share
    // the id and reference sequences. createSegment is left unset here; the failure tests replace
    // it.
    LongMessageSources Sources() {
        LongMessageSources sources;
        sources.ids = &ids_;
        sources.references = &references_;
        return sources;
    }

    GatewayHome home_{"[SMSGW]\r\nMessageIDPrefix=GW-\r\n"};
    // Keeps its state in UID.DAT under the test home, with its clock fixed at kNow.
    UniqueIdGenerator ids_{home_ / "UID.DAT", [] { return kNow; }};
    ReferenceCounter references_{[] { return int64_t{0x142}; }};  // first reference 0x42
};

TEST_F(SegmentWriterTest, LongTextBecomesSegmentFiles) {
    // The 153 'a' characters fill the first segment exactly, so "hellohello" starts the second.
    const std::string text = std::string(153, 'a') + "hellohello";
    const LongMessageWrite written = SegmentLongMessage(
        Queue(), Message(text), LongMessageKind::kGsmText, kMaxSegmentCount, Sources());
    ASSERT_TRUE(written.ok);
    EXPECT_TRUE(written.segmented);
    EXPECT_EQ(written.reference, 0x42);
    EXPECT_EQ(written.messageNumber, 0x3E9u);
    // Names: "SAR-", the prefix, the recipient, the number in lower-case hex, total, sequence.
    const std::vector<std::string> expected = {Queue() + "SAR-GW-+44-7700-900123-3e9-2-1.req",
                                               Queue() + "SAR-GW-+44-7700-900123-3e9-2-2.req"};
    EXPECT_EQ(written.paths, expected);
    // Exactly two entries means the write left no temporary or extra files beside the segments.
    EXPECT_EQ(Entries(Queue()).size(), 2u);

    const SmsMessage first = Load(expected[0]);
    const SmsMessage second = Load(expected[1]);
    // The header is "050003", then reference 42, total 02 and sequence 01.
    EXPECT_EQ(first.udh, "050003420201");
    EXPECT_EQ(second.udh, "050003420202");
    // "hellohello" after a 6-octet header: the packing vector with one fill bit.
    EXPECT_EQ(second.data, "D06536FB8D2EB3D96F");
    // The first segment is packed as if after a 6-octet header, which is the length of the header
    // checked above.
    EXPECT_EQ(first.data, textcodec::PackSeptetsHex(std::string(153, 'a'), 6));
    for (const SmsMessage* segment : {&first, &second}) {
        EXPECT_TRUE(segment->binary);
        EXPECT_EQ(segment->dcs, 0x00);
        EXPECT_EQ(segment->pid, 0x41);
        EXPECT_EQ(segment->recipient, "+44-7700-900123");
        EXPECT_EQ(segment->sender, "+4470");
        EXPECT_EQ(segment->submitUser, "alice");
        EXPECT_EQ(segment->serviceType, "CMT");
        EXPECT_EQ(segment->flags, kSmsReceiptRequested);
    }
}

TEST_F(SegmentWriterTest, SettingsShapeTheSegments) {
    struct Case {
        const char* ini;
        LongMessageKind kind;
        std::string text;
        std::vector<std::string> udh;  // one entry per file; "" for an ordinary file
        uint8_t dcs;
    };
    // Each character is two bytes here, so ucs71 holds 142 bytes but 71 UCS-2 units; the split
    // follows units, not bytes.
    const std::string zhe = "\xD0\xB6";
    std::string ucs71;
    for (int i = 0; i < 71; ++i) {
        ucs71 += zhe;
    }
    // Expected headers: "050003" / "060804" + reference 42 (0042), total, sequence; sizes from
    // the segment-size table (161 septets: 153 + 8, or 152 + 9 with the 16-bit reference; a
    // maximum of 30 reads as 160; 71 UCS-2 units: 67 + 4).
    const Case cases[] = {
        {"", LongMessageKind::kGsmText, std::string(160, 'a'), {""}, 0x00},
        {"", LongMessageKind::kGsmText, std::string(161, 'a'), {"050003420201", "050003420202"}, 0},
        {"ConcatRef16Bit=Yes\r\n",
         LongMessageKind::kGsmText,
         std::string(161, 'a'),
         {"06080400420201", "06080400420202"},
         0},
        {"MaxSMSSegmentLengthText=30\r\n",
         LongMessageKind::kGsmText,
         std::string(161, 'a'),
         {"050003420201", "050003420202"},
         0},
        {"MaxSMSSegmentLengthText=30\r\n",
         LongMessageKind::kGsmText,
         std::string(160, 'a'),
         {""},
         0},
        {"LongTextDCS=F0\r\n",
         LongMessageKind::kGsmText,
         std::string(200, 'a'),
         {"050003420201", "050003420202"},
         0xF0},
        {"SendLongMessagesAsIs=Yes\r\n", LongMessageKind::kGsmText, std::string(500, 'a'), {""}, 0},
        {"", LongMessageKind::kUnicode, ucs71, {"050003420201", "050003420202"}, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        home_.SetIni(std::string("[SMSGW]\r\n") + c.ini);
        // "&c - cases" is the case index, so each case writes into its own directory (Q0, Q1, ...)
        // and never sees files from an earlier case.
        const std::string dir = home_ / ("Q" + std::to_string(&c - cases) + "/");
        // A counter local to the case restarts at reference 42 every time. The fixture's counter
        // would advance from one case to the next and change the expected headers.
        ReferenceCounter references([] { return int64_t{0x42}; });
        LongMessageSources sources = Sources();
        sources.references = &references;
        const LongMessageWrite written =
            SegmentLongMessage(dir, Message(c.text), c.kind, kMaxSegmentCount, sources);
        ASSERT_TRUE(written.ok);
        ASSERT_EQ(written.paths.size(), c.udh.size());
        // A message counts as segmented exactly when more than one file is expected. The
        // SendLongMessagesAsIs case shows that 500 characters can still produce a single ordinary
        // file.
        EXPECT_EQ(written.segmented, c.udh.size() > 1);
        for (size_t i = 0; i < c.udh.size(); ++i) {
            const SmsMessage loaded = Load(written.paths[i]);
            EXPECT_EQ(loaded.udh, c.udh[i]);
            EXPECT_EQ(loaded.dcs, c.dcs);
        }
        if (!written.segmented) {
            // An ordinary queue file keeps the text as it is.
            EXPECT_EQ(Load(written.paths[0]).data, c.text);
            EXPECT_FALSE(Load(written.paths[0]).binary);
            // Ordinary queue files start with "000", unlike the "SAR-" names of segments.
            EXPECT_EQ(written.paths[0].substr(dir.size(), 3), "000");
        }
    }
}

TEST_F(SegmentWriterTest, AltLongTextWithTheLongReferenceStaysWithinOneSms) {
    home_.SetIni("[SMSGW]\r\nAltLongText=Yes\r\nConcatRef16Bit=Yes\r\n");
    const LongMessageWrite written =
        SegmentLongMessage(Queue(), Message(std::string(400, 'z')), LongMessageKind::kGsmText,
                           kMaxSegmentCount, Sources());
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 3u);  // 151 + 151 + 98
    for (const std::string& path : written.paths) {
        const SmsMessage loaded = Load(path);
        // Both fields are hex, so halving each gives octets; header plus data must fit the
        // 140-octet SMS body.
        EXPECT_LE(loaded.udh.size() / 2 + loaded.data.size() / 2, 140u) << path;
        // The receiver reads a leading carriage return, then the text.
        const auto septets = textcodec::UnpackSeptetsHex(loaded.data, 7);
        ASSERT_TRUE(septets.has_value());
        EXPECT_EQ(septets->substr(0, 2), "\rz");
    }
    // The first segment is full: 133 data octets plus the 7-octet header make 140.
    EXPECT_EQ(Load(written.paths[0]).data.size() / 2 + 7, 140u);
}

TEST_F(SegmentWriterTest, AFailedSegmentRemovesTheWrittenOnes) {
    // The 460-character message needs four segments. The writer then fails on the first create,
    // after one file is written, and on the last create after three are written.
    for (const int failAt : {1, 2, 4}) {
        SCOPED_TRACE(failAt);
        const std::string dir = home_ / ("Q" + std::to_string(failAt) + "/");
        int calls = 0;
        LongMessageSources sources = Sources();
        sources.createSegment = [&](const std::string& directory, const std::string& name,
                                    std::string_view content) {
            // The callback returns an errno-style code; for every other call it creates the file
            // for real.
            return ++calls == failAt ? ENOSPC : CreateNewSegmentFile(directory, name, content);
        };
        const LongMessageWrite written =
            SegmentLongMessage(dir, Message(std::string(153 * 3 + 1, 'a')),
                               LongMessageKind::kGsmText, kMaxSegmentCount, sources);
        EXPECT_FALSE(written.ok);
        EXPECT_TRUE(written.paths.empty());
        // The writer stops at the first failure: no create is attempted after the failing one.
        EXPECT_EQ(calls, failAt);
        EXPECT_TRUE(Entries(dir).empty());
        EXPECT_FALSE(HasHiddenEntries(dir));
    }
}

TEST_F(SegmentWriterTest, AFailedMessageIsLogged) {
    // Reopening the debug log is needed for Debug=Yes to take effect. This settings text drops
    // MessageIDPrefix, so the expected name below has no "GW-".
    home_.SetIni("[SMSGW]\r\nDebug=Yes\r\n");
    ReopenDebugLogForTesting();
    LongMessageSources sources = Sources();
    sources.createSegment = [](const std::string&, const std::string&, std::string_view) {
        return EIO;
    };
    EXPECT_FALSE(SegmentLongMessage(Queue(), Message(std::string(200, 'a')),
                                    LongMessageKind::kGsmText, kMaxSegmentCount, sources)
                     .ok);
    const std::string log = ReadFile(home_ / "SMSDEBUG.LOG").value_or("");
    EXPECT_NE(log.find("SegmentLongMessage:  Error 5 creating " + Queue() +
                       "SAR-+44-7700-900123-3e9-2-1.req; the message is not queued"),
              std::string::npos)
        << log;
    // Closes this test's log and clears the options so later tests do not write debug output.
    ReopenDebugLogForTesting();
    SetDebugLogOptions({});
}

TEST_F(SegmentWriterTest, AQueueThatCannotHoldFilesFailsTheMessage) {
    WriteFile(home_ / "plainfile", "x");
    // Both a short message (one ordinary file) and a segmented one must fail when the queue path
    // is a plain file.
    for (const size_t length : {size_t{10}, size_t{400}}) {
        SCOPED_TRACE(length);
        const LongMessageWrite written =
            SegmentLongMessage(home_ / "plainfile/", Message(std::string(length, 'a')),
                               LongMessageKind::kGsmText, kMaxSegmentCount, Sources());
        EXPECT_FALSE(written.ok);
        EXPECT_TRUE(written.paths.empty());
    }
}

TEST_F(SegmentWriterTest, ATakenNameIsNeverOverwritten) {
    // Another message already holds segment 2 of 3 under the number this message draws first.
    const std::string taken =
        Queue() + SegmentFileName("GW-", "+44-7700-900123", 0x3E9, 3, 2, "req");
    WriteFile(taken, "other message");
    // The 311 characters need three segments (153 + 153 + 5), the same total as the taken name.
    const LongMessageWrite written =
        SegmentLongMessage(Queue(), Message(std::string(153 * 2 + 5, 'a')),
                           LongMessageKind::kGsmText, kMaxSegmentCount, Sources());
    ASSERT_TRUE(written.ok);
    // After the collision the writer draws the next number and writes all three segments under it.
    EXPECT_EQ(written.messageNumber, 0x3EAu);
    ASSERT_EQ(written.paths.size(), 3u);
    for (unsigned i = 1; i <= 3; ++i) {
        EXPECT_EQ(written.paths[i - 1],
                  Queue() + SegmentFileName("GW-", "+44-7700-900123", 0x3EA, 3, i, "req"));
    }
    EXPECT_EQ(ReadFile(taken), "other message");
    // Segment 1 written under the first number before the collision is gone again.
    EXPECT_FALSE(
        testing::Exists(Queue() + SegmentFileName("GW-", "+44-7700-900123", 0x3E9, 3, 1, "req")));
    // Four entries: the three new segments plus the other message's file.
    EXPECT_EQ(Entries(Queue()).size(), 4u);
}

TEST_F(SegmentWriterTest, EachMessageTakesTheNextReference) {
    const LongMessageWrite first =
        SegmentLongMessage(Queue(), Message(std::string(200, 'a')), LongMessageKind::kGsmText,
                           kMaxSegmentCount, Sources());
    const LongMessageWrite single = SegmentLongMessage(
        Queue(), Message("short"), LongMessageKind::kGsmText, kMaxSegmentCount, Sources());
    const LongMessageWrite second =
        SegmentLongMessage(Queue(), Message(std::string(200, 'a')), LongMessageKind::kGsmText,
                           kMaxSegmentCount, Sources());
    ASSERT_TRUE(first.ok && single.ok && second.ok);
    EXPECT_FALSE(single.segmented);
    EXPECT_EQ(first.reference, 0x42);
    // The unsegmented message took no reference.
    EXPECT_EQ(second.reference, 0x43);
    EXPECT_NE(first.messageNumber, second.messageNumber);
    for (const std::string& path : second.paths) {
        // Characters 6 and 7 of "050003RRTTSS" are the reference byte.
        EXPECT_EQ(Load(path).udh.substr(6, 2), "43");
    }
}

TEST_F(SegmentWriterTest, BinaryDataMustBeHex) {
    // "GG" is not hex, so the binary write is refused.
    SmsMessage message = Message("0102GG");
    EXPECT_FALSE(
        SegmentLongMessage(Queue(), message, LongMessageKind::kBinary, kMaxSegmentCount, Sources())
            .ok);
    message.data = std::string(141 * 2, 'A');
    message.dcs = 0xF5;
    const LongMessageWrite written =
        SegmentLongMessage(Queue(), message, LongMessageKind::kBinary, kMaxSegmentCount, Sources());
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.paths.size(), 2u);
    // 134 data octets plus the 6-octet header fill 140; the remaining 7 of the 141 octets go into
    // the second segment.
    EXPECT_EQ(Load(written.paths[0]).data, std::string(134 * 2, 'A'));
    EXPECT_EQ(Load(written.paths[1]).data, std::string(7 * 2, 'A'));
    EXPECT_EQ(Load(written.paths[1]).dcs, 0xF5);
    // Two entries: the refused write left nothing in the queue.
    EXPECT_EQ(Entries(Queue()).size(), 2u);
}

TEST_F(SegmentWriterTest, MissingQueueDirectoryIsCreated) {
    // Neither "Q/" nor "route_x/" exists yet; the writer must create the nested path before
    // writing.
    const std::string dir = home_ / "Q/route_x/";
    const LongMessageWrite written =
        SegmentLongMessage(dir, Message(std::string(200, 'a')), LongMessageKind::kGsmText,
                           kMaxSegmentCount, Sources());
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(Entries(dir).size(), 2u);
}

}  // namespace
}  // namespace msgrelay
