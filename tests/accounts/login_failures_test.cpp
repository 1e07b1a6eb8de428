// Failed logins per account and per address: what someone else's login ends and what it does
// not, forgetting, and the bound on memory.
#include "accounts/login_failures.h"

#include <gtest/gtest.h>

#include <string>

namespace msgrelay::accounts {
namespace {

constexpr uint64_t kStart = 1000000;

TEST(LoginFailuresTest, AnotherAccountsLoginEndsNeitherCount) {
    LoginFailures failures;
    // The guesser's own account logs in between guesses at the victim's password.
    for (uint32_t guess = 1; guess <= 5; ++guess) {
        EXPECT_EQ(failures.Fail("Victim", "10.0.0.9", kStart + guess), guess);
        failures.Succeed("guesser");
    }
    EXPECT_EQ(failures.AccountCount("VICTIM", kStart + 5), 5u);  // names without case
    EXPECT_EQ(failures.AddressCount("10.0.0.9", kStart + 5), 5u);

    // Spraying other names from the same address still climbs with the address.
    EXPECT_EQ(failures.Fail("other1", "10.0.0.9", kStart + 6), 6u);
    // From elsewhere, a first guess at another account starts at one.
    EXPECT_EQ(failures.Fail("other2", "10.0.0.7", kStart + 7), 1u);

    // The victim's own login ends the victim's count; the address keeps its own.
    failures.Succeed("victim");
    EXPECT_EQ(failures.AccountCount("victim", kStart + 8), 0u);
    EXPECT_EQ(failures.Fail("victim", "10.0.0.8", kStart + 8), 1u);
    EXPECT_EQ(failures.AddressCount("10.0.0.9", kStart + 8), 6u);
}

TEST(LoginFailuresTest, CountsStopAtTheLimitAndAreForgottenAfterAQuietSpell) {
    LoginFailures failures;
    for (int i = 0; i < 150; ++i) {
        failures.Fail("x", "10.0.0.1", kStart);
    }
    EXPECT_EQ(failures.AccountCount("x", kStart), LoginFailures::kMaxCount);
    const uint64_t later = kStart + LoginFailures::kForgetMs;
    EXPECT_EQ(failures.AddressCount("10.0.0.1", later), 0u);
    EXPECT_EQ(failures.Fail("x", "10.0.0.1", later), 1u);
    EXPECT_EQ(failures.Fail("", "", later), 0u);  // nothing named, nothing counted
}

TEST(LoginFailuresTest, AFloodOfNamesAndAddressesKeepsMemoryBoundedAndTheLatestCounted) {
    LoginFailures failures;
    // The guesser keeps one address and invents a name per guess.
    for (size_t i = 0; i < 3 * LoginFailures::kMaxTracked; ++i) {
        failures.Fail("invented" + std::to_string(i), "10.0.0.9", kStart + i);
    }
    EXPECT_LE(failures.Tracked(), LoginFailures::kMaxTracked + 1);
    EXPECT_EQ(failures.AddressCount("10.0.0.9", kStart + 3 * LoginFailures::kMaxTracked),
              LoginFailures::kMaxCount);
    // Many addresses: the oldest go first, the newest stay.
    for (size_t i = 0; i < 2 * LoginFailures::kMaxTracked; ++i) {
        failures.Fail("", "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                      kStart + 4 * LoginFailures::kMaxTracked + i);
    }
    EXPECT_LE(failures.Tracked(), 2 * LoginFailures::kMaxTracked);
    const uint64_t end = kStart + 6 * LoginFailures::kMaxTracked;
    EXPECT_EQ(failures.AddressCount("10.1.0.0", end), 0u);
    EXPECT_EQ(failures.AddressCount("10.1.31.255", end), 1u);
}

}  // namespace
}  // namespace msgrelay::accounts
