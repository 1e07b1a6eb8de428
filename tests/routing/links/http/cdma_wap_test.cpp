// The WDP segments a CDMA route's port-addressed messages are cut into, and the ports read from
// the UDH. Expected segments are written out by hand from the layout in cdma_wap.h: type 00,
// total, number, then (first segment only) source and destination port.
#include "routing/links/http/cdma_wap.h"

#include <gtest/gtest.h>

namespace msgrelay::routing::http_link {
namespace {

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> octets(n);
    for (size_t i = 0; i < n; ++i) {
        octets[i] = static_cast<uint8_t>(i + 1);
    }
    return octets;
}

constexpr WapPorts kPush{0x0B84, 0x23F0};  // WAP push: to 2948 from 9200

TEST(CdmaWapTest, SegmentsOfADatagram) {
    struct Case {
        const char* what;
        size_t octets;
        unsigned sizeLimit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty: the header alone", 0, 112, {"00010023F00B84"}},
        {"fits the first segment exactly", 3, 10, {"00010023F00B84010203"}},
        {"one octet more starts a second segment", 4, 10, {"00020023F00B84010203", "00020104"}},
        {"later segments carry 3 header octets",
         10,
         10,
         {"00020023F00B84010203", "0002010405060708090A"}},
        {"three segments", 11, 10, {"00030023F00B84010203", "0003010405060708090A", "0003020B"}},
        {"a limit below 8 is the default of 112", 105, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> segments =
            CdmaWapSegments(Counting(c.octets), kPush, c.sizeLimit);
        if (c.expected.empty()) {
            ASSERT_EQ(segments.size(), 1u);
            EXPECT_EQ(segments[0].size(), 2u * 112);
            continue;
        }
        EXPECT_EQ(segments, c.expected);
    }
}

TEST(CdmaWapTest, DefaultLimitAndTheMostSegments) {
    // 112 octets: 105 of the datagram in the first segment, 109 in each further one.
    EXPECT_EQ(CdmaWapSegments(Counting(105), kPush, kDefaultCdmaSizeLimit).size(), 1u);
    const auto two = CdmaWapSegments(Counting(106), kPush, kDefaultCdmaSizeLimit);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 2u * 112);
    EXPECT_EQ(two[1], "0002016A");  // the 106th octet, whose value is 106
    // With a limit of 8: 1 octet in the first segment and 5 in each other, 255 at most.
    EXPECT_EQ(CdmaWapSegments(Counting(1 + 254 * 5), kPush, 8).size(), 255u);
    EXPECT_TRUE(CdmaWapSegments(Counting(1 + 254 * 5 + 1), kPush, 8).empty());
}

TEST(CdmaWapTest, PortsOfTheUdh) {
    struct Case {
        const char* udh;
        std::optional<uint16_t> destination;
        uint16_t source = 0;
    };
    const Case cases[] = {
        {"0605040B8423F0", 0x0B84, 0x23F0},
        {"0B05040B8423F00003A50201", 0x0B84, 0x23F0},  // beside a concatenation element
        {"0B0003A502010504C34F0000", 0xC34F, 0x0000},  // after it
        {"050003A50201", std::nullopt},                // no ports
        {"04040284C2", std::nullopt},                  // 8-bit ports are not port-addressed here
        {"0605040B84", std::nullopt},                  // the element runs past the end
        {"0605040B8423F", std::nullopt},               // odd hex
        {"06050G0B8423F0", std::nullopt},              // not hex
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.udh);
        const std::optional<WapPorts> ports = PortsOfUdh(c.udh);
        ASSERT_EQ(ports.has_value(), c.destination.has_value());
        if (ports) {
            EXPECT_EQ(ports->destination, *c.destination);
            EXPECT_EQ(ports->source, c.source);
        }
    }
}

TEST(CdmaWapTest, Teleservices) {
    EXPECT_STREQ(TeleserviceOf(true, true), "WAP");
    EXPECT_STREQ(TeleserviceOf(false, true), "WEMT");
    EXPECT_STREQ(TeleserviceOf(false, false), "WMT");
}

}  // namespace
}  // namespace msgrelay::routing::http_link
