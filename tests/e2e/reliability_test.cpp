// The kill -9 soak in small: a few thousand messages, a few kills, with and without a window.
// What a kill may cost is the submissions in flight, sent again by the next run; nothing may be
// lost, and nothing may be left half-written. The full-size soak is bench/kill_soak.sh.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>

#include "e2e/kill_soak.h"

namespace msgrelay::testing {
namespace {

class KillSoakTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(KillSoakTest, NothingIsLostAndEachKillCostsAtMostTheWindow) {
    SoakOptions options;
    options.messages = 5000;
    options.kills = 5;
    options.windowSize = GetParam();
    options.smscPeer = MSGRELAY_SMSC_PEER;
    options.timeout = std::chrono::seconds(100);
    const SoakResult result = RunKillSoak(options);
    PrintSoakResult(options, result, stdout);
    ASSERT_TRUE(result.finished) << result.failure;
    EXPECT_EQ(result.lost, 0u);
    EXPECT_EQ(result.duplicatedWithinARun, 0u);
    // Without a window one submission at a time is in flight.
    const size_t perKill = std::max(1u, options.windowSize);
    ASSERT_EQ(result.duplicatesPerKill.size(), options.kills);
    for (size_t i = 0; i < options.kills; ++i) {
        EXPECT_LE(result.duplicatesPerKill[i], perKill) << "kill " << i + 1;
        // Each kill landed while messages were being sent, not before or after.
        EXPECT_GT(result.submittedPerRun[i], 0u) << "run " << i + 1;
    }
    EXPECT_TRUE(result.leftovers.empty());
    EXPECT_TRUE(WIFEXITED(result.lastExitStatus) && WEXITSTATUS(result.lastExitStatus) == 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, KillSoakTest, ::testing::Values(100u, 0u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "WindowSize" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace msgrelay::testing
