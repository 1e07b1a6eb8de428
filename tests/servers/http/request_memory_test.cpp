// The budget requests being read share: a request takes its bytes as they arrive, is refused
// when the budget has none left, and gives everything back when done.
#include "servers/http/request_memory.h"

#include <gtest/gtest.h>

namespace msgrelay::http {
namespace {

TEST(RequestMemoryTest, RequestsShareOneBudget) {
    RequestMemory memory;
    {
        RequestMemoryHold first(memory, 1000);
        RequestMemoryHold second(memory, 1000);
        EXPECT_TRUE(first.GrowTo(600));
        EXPECT_TRUE(first.GrowTo(500));  // never gives back part of what it read
        EXPECT_EQ(memory.Held(), 600u);
        EXPECT_TRUE(second.GrowTo(400));
        EXPECT_FALSE(second.GrowTo(401));  // one byte past the budget
        EXPECT_EQ(memory.Held(), 1000u);
    }
    EXPECT_EQ(memory.Held(), 0u);
    RequestMemoryHold huge(memory, 1000);
    EXPECT_FALSE(huge.GrowTo(UINT64_MAX));  // no overflow
    EXPECT_EQ(memory.Held(), 0u);
}

}  // namespace
}  // namespace msgrelay::http
