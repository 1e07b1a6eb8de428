// `msgrelay check` knows what the accounts read: their keys in [SMSGW], and
// [UserOutboundQueueLimit] as a section whose keys are account names.
#include <gtest/gtest.h>

#include "cli/known_settings.h"

namespace msgrelay::cli {
namespace {

TEST(AccountSettingsTest, CheckKnowsTheQueueLimitSettings) {
    EXPECT_TRUE(FindKnownKey("UserOutboundQueueLimit", kInGateway).has_value());
    EXPECT_TRUE(FindKnownKey("userOutboundQueueLimitInterval", kInGateway).has_value());
    EXPECT_TRUE(IsListSection("UserOutboundQueueLimit", false));
    EXPECT_TRUE(IsListSection("useroutboundqueuelimit", false));
    EXPECT_FALSE(IsListSection("UserOutboundQueueLimit", true));
}

}  // namespace
}  // namespace msgrelay::cli
