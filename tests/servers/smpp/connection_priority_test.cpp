// Connection threads give way to the route threads: the priority is lowered for the connection's
// own thread only, never for the whole gateway.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "servers/shared/connection_priority.h"

namespace msgrelay::servers {
namespace {

int NiceOf(pid_t thread) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

TEST(ConnectionPriorityTest, OnlyTheConnectionsOwnThreadGivesWay) {
    const pid_t main = gettid();
    const int before = NiceOf(main);
    int inThread = before;
    int mainSeenFromThread = before;
    std::thread connection([&] {
        LowerConnectionThreadPriority();
        inThread = NiceOf(gettid());
        mainSeenFromThread = NiceOf(main);
    });
    connection.join();
    EXPECT_EQ(inThread, std::min(before + 5, 19));
    EXPECT_EQ(mainSeenFromThread, before);
    EXPECT_EQ(NiceOf(main), before);
    // A thread started afterwards starts at the gateway's own level.
    int later = -100;
    std::thread next([&] { later = NiceOf(gettid()); });
    next.join();
    EXPECT_EQ(later, before);
}

}  // namespace
}  // namespace msgrelay::servers
