// Which settings name this machine: only literal loopback names and addresses count, so a
// secret never goes in clear to a server merely because a name resolved to loopback today.
#include "platform/loopback_host.h"

#include <gtest/gtest.h>

namespace msgrelay::platform {
namespace {

TEST(LoopbackHostTest, OnlyLiteralLoopbackNamesAndAddresses) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.9.8.7", true},
        {"::1", true},
        {"[::1]", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"mail.example.com", false},
        {"localhost.", false},
        {"localhost.evil", false},
        {"::2", false},
        {"", false},
        {"[127.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
    }
}

}  // namespace
}  // namespace msgrelay::platform
