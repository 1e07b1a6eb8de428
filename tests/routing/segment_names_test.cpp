// Segment file names taken apart from their end: "-" inside the prefix or the recipient, dots in
// the recipient, names that are not segments, and the lock and sibling names derived from them.
#include "routing/segment_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "routing/queued_name.h"
#include "store/queue_names.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct ParseCase {
    const char* name;
    bool segment;
    const char* base = "";
    const char* number = "";
    uint32_t messageNumber = 0;
    unsigned total = 0;
    unsigned sequence = 0;
    const char* extension = "";
};

// Expected fields: the name layout "SAR-" prefix recipient "-%x-%u-%u.ext", read from the end.
const ParseCase kParseCases[] = {
    {"SAR-4477001-3e9-2-1.req", true, "SAR-4477001", "3e9", 0x3E9, 2, 1, "req"},
    {"SAR-+44-20-7946-0000-1a2b-3-3.req", true, "SAR-+44-20-7946-0000", "1a2b", 0x1A2B, 3, 3,
     "req"},
    {"SAR-GW-1-4477001-ffffffff-255-17.REQ", true, "SAR-GW-1-4477001", "ffffffff", 0xFFFFFFFF, 255,
     17, "REQ"},
    {"sar-john.doe-5-2-2.req", true, "sar-john.doe", "5", 5, 2, 2, "req"},
    {"SAR-john.doe-5-2-2", true, "SAR-john.doe", "5", 5, 2, 2, ""},
    {"SAR-a--5-2-1.req", true, "SAR-a-", "5", 5, 2, 1, "req"},
    {"SAR--5-2-1.req", true, "SAR-", "5", 5, 2, 1, "req"},
    {"SAR-x-ABC-2-1.req", true, "SAR-x", "ABC", 0xABC, 2, 1, "req"},
    // Not segments.
    {"000003E9.req", false},
    {"SAR-5-2-1.req", false},            // no base in front of the number
    {"SAR-x-5-0-1.req", false},          // total 0
    {"SAR-x-5-2-0.req", false},          // sequence 0
    {"SAR-x-5-2-3.req", false},          // sequence above the total
    {"SAR-x-5-256-1.req", false},        // total above 255
    {"SAR-x-5-2.req", false},            // a field missing
    {"SAR-x-5g-2-1.req", false},         // not hex
    {"SAR-x-5-2a-1.req", false},         // not decimal
    {"SAR-x--2-1.req", false},           // empty number
    {"SAR-x-123456789-2-1.req", false},  // more than 32 bits
    {"SAR-x-5-0002-1.req", false},       // more digits than a total has
    {"SAR", false},
    {"", false},
};

TEST(SegmentNamesTest, ParsesFromTheEnd) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseSegmentName(c.name);
        ASSERT_EQ(parsed.has_value(), c.segment);
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->fileName, c.name);
        EXPECT_EQ(parsed->base, c.base);
        EXPECT_EQ(parsed->number, c.number);
        EXPECT_EQ(parsed->messageNumber, c.messageNumber);
        EXPECT_EQ(parsed->total, c.total);
        EXPECT_EQ(parsed->sequence, c.sequence);
        EXPECT_EQ(parsed->extension, c.extension);
        // The name rebuilds from its parts.
        EXPECT_EQ(parsed->SiblingName(parsed->sequence), c.name);
    }
}

TEST(SegmentNamesTest, NamesOfTheStoreParseBack) {
    for (const char* prefix : {"", "GW-", "A-B-", "x.y"}) {
        for (const char* recipient : {"4477001", "+44-20-7946-0000", "1-2", "john.doe", "-"}) {
            SCOPED_TRACE(std::string(prefix) + "|" + recipient);
            const std::string name = SegmentFileName(prefix, recipient, 0xBEEF, 12, 7, "req");
            const auto parsed = ParseSegmentName(name);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->base, std::string("SAR-") + prefix + recipient);
            EXPECT_EQ(parsed->messageNumber, 0xBEEFu);
            EXPECT_EQ(parsed->total, 12u);
            EXPECT_EQ(parsed->sequence, 7u);
            EXPECT_EQ(parsed->LockFileName(),
                      std::string("SAR-") + prefix + recipient + "-beef.LCK");
            EXPECT_EQ(parsed->SiblingName(3),
                      SegmentFileName(prefix, recipient, 0xBEEF, 12, 3, "req"));
        }
    }
}

// Message A goes to "44-20" under number 0x5, message B to "44" under number 0x20. Read from the
// front, both names give the base "SAR-44" and the number 0x20, so both messages would use the
// lock file SAR-44-20.LCK; read from the end they stay apart.
TEST(SegmentNamesTest, DashesInTheRecipientKeepMessagesApart) {
    const auto a = ParseSegmentName(SegmentFileName("", "44-20", 0x5, 2, 1, "req"));
    const auto b = ParseSegmentName(SegmentFileName("", "44", 0x20, 2, 1, "req"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->LockFileName(), "SAR-44-20-5.LCK");
    EXPECT_EQ(b->LockFileName(), "SAR-44-20.LCK");
    EXPECT_FALSE(a->SameMessage(*b));
    EXPECT_NE(a->SiblingName(2), b->SiblingName(2));

    // The same with the dash in the prefix: prefix "GW-" and recipient "7" under 0x1 against
    // no prefix and recipient "GW" under 0x7.
    const auto c = ParseSegmentName(SegmentFileName("GW-", "7", 0x1, 2, 1, "req"));
    const auto d = ParseSegmentName(SegmentFileName("", "GW", 0x7, 2, 1, "req"));
    ASSERT_TRUE(c && d);
    EXPECT_NE(c->LockFileName(), d->LockFileName());
    EXPECT_FALSE(c->SameMessage(*d));
}

TEST(SegmentNamesTest, SameMessageIgnoresCase) {
    const auto lower = ParseSegmentName("SAR-abc-1f-2-1.req");
    const auto upper = ParseSegmentName("sar-ABC-1F-2-2.REQ");
    ASSERT_TRUE(lower && upper);
    EXPECT_TRUE(lower->SameMessage(*upper));
}

TEST(SegmentNamesTest, SiblingsAreFoundByNameOnlyForTheirOwnMessage) {
    TempDir dir;
    const std::vector<std::string> files = {
        SegmentFileName("", "44-20", 0x5, 3, 3, "req"),  // A
        SegmentFileName("", "44-20", 0x5, 3, 1, "req"),  // A
        SegmentFileName("", "44", 0x20, 3, 2, "req"),    // B: the front reading would match A
        SegmentFileName("", "44-20", 0x6, 3, 2, "req"),  // another number
        SegmentFileName("", "44-20", 0x5, 3, 2, "err"),  // another extension
        SegmentFileName("", "44-20", 0x5, 4, 2, "req"),  // another total
        "SAR-44-20-5.LCK",                               // the lock file of A
        "000003E9.req",
    };
    for (const std::string& name : files) {
        WriteFile(dir / name, "x");
    }
    const auto a = ParseSegmentName(files[0]);
    ASSERT_TRUE(a);
    // Expected: A's segments 1 and 3 are queued, 2 is not (only look-alikes of it are).
    EXPECT_EQ(FindSegment(dir.Path(), *a, 1), files[1]);
    EXPECT_EQ(FindSegment(dir.Path(), *a, 2), std::nullopt);
    EXPECT_EQ(FindSegment(dir.Path(), *a, 3), files[0]);
    EXPECT_TRUE(OtherSegmentsQueued(dir.Path(), *a, 3));
    ::unlink((dir / files[1]).c_str());
    EXPECT_FALSE(OtherSegmentsQueued(dir.Path(), *a, 3));
    EXPECT_TRUE(OtherSegmentsQueued(dir.Path(), *a, 0));

    const auto b = ParseSegmentName(files[2]);
    ASSERT_TRUE(b);
    EXPECT_EQ(FindSegment(dir.Path(), *b, 2), files[2]);
    EXPECT_FALSE(OtherSegmentsQueued(dir.Path(), *b, 2));
    EXPECT_FALSE(OtherSegmentsQueued(dir / "missing/", *a, 0));
}

TEST(SegmentNamesTest, SiblingsAreFoundInTheSpellingsOfTheirName) {
    TempDir dir;
    const auto segment = ParseSegmentName("SAR-GW-Bob-1f-3-3.req");
    ASSERT_TRUE(segment);
    struct Case {
        const char* stored;  // sibling 1 as the directory holds it
        const char* found;   // what the look-up answers; nullptr: not found
    };
    const Case cases[] = {
        {"SAR-GW-Bob-1f-3-1.req", "SAR-GW-Bob-1f-3-1.req"},  // as the segment in hand
        {"sar-gw-bob-1f-3-1.REQ", "sar-gw-bob-1f-3-1.REQ"},  // lower part, upper extension
        {"SAR-GW-BOB-1F-3-1.req", "SAR-GW-BOB-1F-3-1.req"},
        {"Sar-gw-Bob-1f-3-1.req", nullptr},  // a mixed spelling of its own is not looked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteFile(dir / c.stored, "x");
        const auto found = FindSegment(dir.Path(), *segment, 1);
        EXPECT_EQ(found, c.found ? std::optional<std::string>(c.found) : std::nullopt);
        ::unlink((dir / c.stored).c_str());
    }
}

TEST(SegmentNamesTest, AQueuedNameIsTakenApartOnce) {
    struct Case {
        const char* relative;
        const char* directory;
        const char* bare;
        const char* cacheKey;
        unsigned sequence;  // 0: not a segment
    };
    const Case cases[] = {
        {"M00000001.req", "", "M00000001.req", "M00000001.REQ", 0},
        {"alice/M00000001.req", "alice/", "M00000001.req", "ALICE/M00000001.REQ", 0},
        {"RT_-_x_-_bob/SAR-44-20-a1-2-2.req", "RT_-_x_-_bob/", "SAR-44-20-a1-2-2.req",
         "RT_-_X_-_BOB/SAR-44-20-A1-2-2.REQ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const QueuedName name = QueuedName::Parse(c.relative);
        EXPECT_EQ(name.relative, c.relative);
        EXPECT_EQ(name.directory, c.directory);
        EXPECT_EQ(name.bare, c.bare);
        EXPECT_EQ(name.cacheKey, c.cacheKey);
        EXPECT_EQ(name.IsSegment(), c.sequence != 0);
        if (name.segment) {
            EXPECT_EQ(name.segment->sequence, c.sequence);
            EXPECT_EQ(name.segment->base, "SAR-44-20");
        }
        EXPECT_EQ(name.PathIn("/q"), std::string("/q/") + c.relative);
        EXPECT_EQ(name.DirectoryIn("/q/"), std::string("/q/") + c.directory);
    }
}

TEST(SegmentNamesTest, SplitsNamesRelativeToTheQueueRoot) {
    struct Case {
        const char* directory;
        const char* name;
        const char* fullDirectory;
        const char* bare;
    };
    const Case cases[] = {
        {"/q/", "SAR-1-2-2-1.req", "/q/", "SAR-1-2-2-1.req"},
        {"/q/", "route1/SAR-1-2-2-1.req", "/q/route1/", "SAR-1-2-2-1.req"},
        {"/q", "route1/SAR-1-2-2-1.req", "/q/route1/", "SAR-1-2-2-1.req"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fullDirectory;
        std::string bare;
        SplitQueuePath(c.directory, c.name, &fullDirectory, &bare);
        EXPECT_EQ(fullDirectory, c.fullDirectory);
        EXPECT_EQ(bare, c.bare);
    }
}

}  // namespace
}  // namespace msgrelay
