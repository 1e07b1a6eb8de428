// What each library's session takes from the gateway's settings block: the route from the call
// or else the block, text fields read up to their array's end when unterminated, UCP's window at
// least 1, CIMD's left at its own, and the command time-out only when set.
#include <gtest/gtest.h>

#include <cstring>

#include "emilink/ucp_settings.h"
#include "tellink/cimd_settings.h"

namespace msgrelay {
namespace {

template <typename Block>
Block FilledBlock() {
    Block block{};
    std::strcpy(block.userName, "gw1");
    std::strcpy(block.password, "Pw9");
    std::strcpy(block.routeName, "from the block");
    block.senderAddressOverride = 1;
    block.disableDeliveryReceipt = 1;
    return block;
}

TEST(SessionSettingsFromBlock, TheRouteComesFromTheCallElseTheBlock) {
    const EmilinkSettings ucp = FilledBlock<EmilinkSettings>();
    EXPECT_EQ(emilink::ToSessionSettings(&ucp, "UCP - a:1").route, "UCP - a:1");
    EXPECT_EQ(emilink::ToSessionSettings(&ucp, "").route, "from the block");
    EXPECT_EQ(emilink::ToSessionSettings(&ucp, nullptr).route, "from the block");
    EXPECT_EQ(emilink::ToSessionSettings(nullptr, "UCP - a:1").route, "UCP - a:1");
    EXPECT_EQ(emilink::ToSessionSettings(nullptr, "UCP - a:1").userName, "");
    const TellinkSettings cimd = FilledBlock<TellinkSettings>();
    EXPECT_EQ(tellink::ToSessionSettings(&cimd, nullptr).route, "from the block");
    EXPECT_EQ(tellink::ToSessionSettings(&cimd, nullptr).userName, "gw1");
    EXPECT_EQ(tellink::ToSessionSettings(&cimd, nullptr).password, "Pw9");
    EXPECT_TRUE(tellink::ToSessionSettings(&cimd, nullptr).receiptsDisabled);
    EXPECT_FALSE(tellink::ToSessionSettings(&cimd, nullptr).enrouteReports);
}

TEST(SessionSettingsFromBlock, AnUnterminatedTextEndsWithItsArray) {
    EmilinkSettings block = FilledBlock<EmilinkSettings>();
    std::memset(block.userName, 'u', sizeof block.userName);
    EXPECT_EQ(emilink::ToSessionSettings(&block, nullptr).userName,
              std::string(sizeof block.userName, 'u'));
}

TEST(SessionSettingsFromBlock, WindowAndTimeOut) {
    struct Case {
        int window;
        int timeoutSeconds;
        int expectedWindow;
        long expectedTimeoutMs;
    };
    const Case cases[] = {
        {0, 0, 1, 30000},  // unset: one at a time, the default time-out
        {-5, -1, 1, 30000},
        {7, 12, 7, 12000},
    };
    for (const Case& c : cases) {
        EmilinkSettings ucp = FilledBlock<EmilinkSettings>();
        ucp.windowSize = c.window;
        ucp.commandTimeoutSeconds = c.timeoutSeconds;
        const emilink::SessionSettings u = emilink::ToSessionSettings(&ucp, nullptr);
        EXPECT_EQ(u.windowSize, c.expectedWindow) << c.window;
        EXPECT_EQ(u.timeout.count(), c.expectedTimeoutMs) << c.timeoutSeconds;
        TellinkSettings cimd = FilledBlock<TellinkSettings>();
        cimd.commandTimeoutSeconds = c.timeoutSeconds;
        const tellink::SessionSettings t = tellink::ToSessionSettings(&cimd, nullptr);
        EXPECT_EQ(t.windowSize, 1);  // CIMD's block has no window
        EXPECT_EQ(t.timeout.count(), c.expectedTimeoutMs) << c.timeoutSeconds;
    }
}

}  // namespace
}  // namespace msgrelay
