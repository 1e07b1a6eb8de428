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

}  // namespace
}  // namespace msgrelay::smppsrv
