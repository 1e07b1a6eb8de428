// The route's reactions to its SMSC's answers, on a given clock: the pause after throttling and
// the give-up of an SMSC that owes an answer too long.
#include "routing/dispatch_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace msgrelay::routing {
namespace {

// Throttling answers at these times (ms) with a delay of 5000 ms, and the pause each one starts
// (0: none): one pause per delay, with as long again free after it.
TEST(ThrottlePauseTest, OnePausePerDelayWithAsLongAgainFreeAfterIt) {
    struct Answer {
        uint64_t at;
        uint64_t pauseEnd;
    };
    const std::vector<Answer> answers = {
        {1000, 6000},    // the first throttling pauses the route
        {1200, 0},       // during the pause
        {6000, 0},       // right after it: the others go on meanwhile
        {10999, 0},      // still within one delay after the pause
        {11000, 16000},  // a delay after the pause: the SMSC is given its pause again
        {20000, 0},     {30000, 35000},
    };
    ThrottlePause pause;
    for (const Answer& answer : answers) {
        EXPECT_EQ(pause.Throttled(answer.at, 5000), answer.pauseEnd) << "at " << answer.at;
    }
    ThrottlePause none;
    EXPECT_EQ(none.Throttled(1000, 0), 0u);  // SMPPThrottleErrorDelay 0: never a pause
    EXPECT_EQ(none.Throttled(1000, 0), 0u);
}

// CommandTimeout 4000 ms. The time counts from the first submission owed, and starts again at
// each answer while others are still outstanding.
TEST(SubmissionWatchTest, AnSmscIsOverdueOnceItOwedAnAnswerForCommandTimeout) {
    SubmissionWatch watch;
    EXPECT_FALSE(watch.Overdue(100000, 4000));  // nothing owed
    watch.Submitted(1000);
    watch.Submitted(3000);  // owed since the first
    EXPECT_FALSE(watch.Overdue(4999, 4000));
    EXPECT_TRUE(watch.Overdue(5000, 4000));
    watch.Answered(6000, true);  // answered, one still outstanding
    EXPECT_FALSE(watch.Overdue(9999, 4000));
    EXPECT_TRUE(watch.Overdue(10000, 4000));
    watch.Answered(10500, false);  // nothing outstanding
    EXPECT_FALSE(watch.Overdue(60000, 4000));
    watch.Submitted(70000);
    EXPECT_TRUE(watch.Overdue(74000, 4000));
    watch.Clear();  // the session ended
    EXPECT_FALSE(watch.Overdue(80000, 4000));
}

}  // namespace
}  // namespace msgrelay::routing
