// The warning about the built-in localsystem password: given while the key is absent or holds
// the built-in value in any case, not for a password of the operator's own or an empty key
// (which turns localsystem logins off).
#include "accounts/local_system.h"

#include <gtest/gtest.h>

namespace msgrelay::accounts {
namespace {

TEST(LocalSystemPasswordWarningTest, OnlyTheBuiltInValueIsWarnedAbout) {
    const struct {
        std::optional<std::string> configured;
        bool warned;
    } cases[] = {
        {std::nullopt, true}, {"ZQXW", true},   {"zqxw", true},
        {"", false},          {"ZQXW2", false}, {"An-own-secret", false},
    };
    for (const auto& c : cases) {
        const std::string text = LocalSystemPasswordWarning(c.configured);
        EXPECT_EQ(!text.empty(), c.warned) << c.configured.value_or("(absent)");
        if (c.warned) {
            EXPECT_NE(text.find("LocalSystemPassword"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace msgrelay::accounts
