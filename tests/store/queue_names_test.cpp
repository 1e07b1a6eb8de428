// Names of queue, segment and spool files.
#include "store/queue_names.h"

#include <gtest/gtest.h>

#include <string>

#include "store/unique_ids.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

// The id becomes eight zero-padded upper-case hex digits after the prefix, e.g. 0x1A2B gives
// "00001A2B". The extension keeps its case and adds a dot only when it is not empty.
TEST(QueueFileName, PrefixEightUpperHexDigitsAndExtension) {
    struct Case {
        const char* prefix;
        uint32_t id;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"", 0x1A2B, "req", "00001A2B.req"},
        {"GW1-", 0xFFFFFFFF, "REQ", "GW1-FFFFFFFF.REQ"},
        {"", 0, "req", "00000000.req"},
        {"", 0x65A1B2C3, "", "65A1B2C3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueueFileName(c.prefix, c.id, c.extension), c.name);
    }
}

TEST(SegmentFileName, RecipientIsCutAndMadeNameSafe) {
    struct Case {
        const char* prefix;
        std::string recipient;
        uint32_t reference;
        unsigned count;
        unsigned number;
        const char* name;
    };
    // sixty has 60 characters, and the expected name keeps only the first 50.
    const std::string sixty = "12345678901234567890123456789012345678901234567890ABCDEFGHIJ";
    const Case cases[] = {
        {"", "+447700900001", 0xAB, 3, 2, "SAR-+447700900001-ab-3-2.req"},
        {"GW-", "a?b*c:d/e\\f|g", 0x1F, 10, 10, "SAR-GW-a!b!c!d!e!f!g-1f-10-10.req"},
        {"", sixty, 0, 2, 1, "SAR-12345678901234567890123456789012345678901234567890-0-2-1.req"},
        {"", "line\r\nbreak\t", 0xFFFF, 2, 1, "SAR-line!!break!-ffff-2-1.req"},
        {"", "../../etc", 1, 2, 1, "SAR-..!..!etc-1-2-1.req"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentFileName(c.prefix, c.recipient, c.reference, c.count, c.number, "req"),
                  c.name);
    }
}

TEST(SpoolFileName, FollowsTheSpoolSequence) {
    testing::TempDir dir;
    UniqueIdGenerator ids(dir / "UID.DAT", [] { return int64_t{1000}; });
    // Seeded with the time: 1000 * 1345 + 9876543 = 11221543 = 0xAB3A27.
    const uint32_t first = ids.NextSpoolValue();
    EXPECT_EQ(SpoolFileName(first, "in"), "00AB3A27.in");
    uint32_t previous = first;
    for (int i = 0; i < 5; ++i) {
        const uint32_t next = ids.NextSpoolValue();
        // The cast wraps the product to 32 bits, as the generator's own arithmetic does.
        EXPECT_EQ(next, static_cast<uint32_t>(previous * 1345u + 9876543u));
        previous = next;
    }
    // Large values show all eight digits in upper case, with no padding needed.
    EXPECT_EQ(SpoolFileName(0xDEADBEEF, "rec"), "DEADBEEF.rec");
}

}  // namespace
}  // namespace msgrelay
