#include <gtest/gtest.h>

#include "servers/smpp/submission.h"

namespace msgrelay::smppsrv {
namespace {

TEST(ForcedSender, AnAccountWithAForcedListUsesItsEntries) {
    struct Case {
        const char* sender;
        const char* list;
        const char* expected;
    } const cases[] = {
        {"2000", "", "2000"},            // no list: as submitted
        {"1001", "1000,1001", "1001"},   // listed: kept
        {"1001", "1000, 1001", "1001"},  // blanks after a comma ignored
        {"2000", "1000,1001", "1000"},   // not listed: the first entry
        {"", "1000,1001", "1000"},
        {"ACME", "acme,1000", "ACME"},   // without regard to case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForcedSender(c.sender, c.list), c.expected) << c.sender << " / " << c.list;
    }
}

TEST(SubmissionOptions, TakesTheKnownItemsAndCutsThem) {
    const SubmissionOptions parsed = ParseSubmissionOptions(
        "SMPPOption_a=1; ServiceType=WAP; Validity=3D; SMSCRouteInfo=hub; SMPPOption_b=x y; "
        "Unknown=z");
    EXPECT_EQ(parsed.serviceType, "WAP");
    EXPECT_EQ(parsed.validity, "3D");
    EXPECT_EQ(parsed.smscRoute, "hub");
    EXPECT_EQ(parsed.smppOptions, "SMPPOption_a=1; SMPPOption_b=x y");

    const std::string longType(300, 'T');
    EXPECT_EQ(ParseSubmissionOptions("ServiceType=" + longType).serviceType.size(), 99u);
}

// A route keeps the digits (and a leading "+") of a recipient unless AllowAlphaRecip is on: a
// destination that would leave for the SMSC empty is refused at submit time instead.
TEST(DestinationAddressable, ADestinationNeedsADigitUnlessAlphanumericIsAllowed) {
    struct Case {
        const char* destination;
        bool allowAlphanumeric;
        bool expected;
    } const cases[] = {
        {"+447700900002", false, true},
        {"447700900002", false, true},
        {"12345", false, true},
        {"Shop 1", false, true},  // the route sends "1"
        {"", false, false},
        {"+", false, false},
        {"MyShop", false, false},  // TON 5
        {"abc", false, false},
        {"tel:+447700900002", false, true},
        {"12:abc", false, false},  // the route keeps what follows the last colon
        {"", true, false},
        {"MyShop", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DestinationAddressable(c.destination, c.allowAlphanumeric), c.expected)
            << '"' << c.destination << "\" alpha " << c.allowAlphanumeric;
    }
}

// Latin-1 reaches the gateway as text (or septets behind a header): it is queued under the
// default alphabet, and every other coding keeps its label.
TEST(QueuedDataCoding, Latin1IsQueuedAsTheDefaultAlphabet) {
    const struct {
        uint8_t received;
        uint8_t queued;
    } cases[] = {{0x03, 0x00}, {0x00, 0x00}, {0x04, 0x04}, {0x08, 0x08},
                 {0x10, 0x10}, {0xF0, 0xF0}, {0xF5, 0xF5}, {0x13, 0x13}};
    for (const auto& c : cases) {
        EXPECT_EQ(QueuedDataCoding(c.received), c.queued) << int{c.received};
    }
}

}  // namespace
}  // namespace msgrelay::smppsrv
