// The wildcard matcher of routing entries: literal runs after "*" are taken at their first
// occurrence, never retried later, and case does not matter.
#include "routing/match_pattern.h"

#include <gtest/gtest.h>

namespace msgrelay {
namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(MatchPatternTest, Table) {
    const Case cases[] = {
        // The documented examples.
        {"*12", "1212", false},  // "12" is taken at position 0, leaving "12" unmatched
        {"12*", "1212", true},
        {"1?1?", "1212", true},
        {"", "", true},
        {"", "1", false},
        {"+44*", "+447700000000", true},
        {"*", "", true},
        {"*", "+1555", true},
        // No backtracking: a later occurrence of the run would match, the first does not.
        {"*44", "+4444", false},
        {"*a?c", "abxabc", false},
        {"*12", "3412", true},
        // Case.
        {"abc", "ABC", true},
        {"A*C", "abxc", true},
        {"+44*", "+4", false},
        // An empty run (a "*" last or before another wildcard) ends the match at once.
        {"+44*", "+44", true},
        {"a*?", "a", true},
        {"a**", "a", true},
        {"*b*", "abc", true},
        // The ends must meet.
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"?", "", false},
        {"??", "a", false},
        {"a*c", "abcd", false},
        {"service*", "SERVICE_X", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchPattern(c.pattern, c.text), c.matches)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace msgrelay
