// ThreadProcessSMPPReceiveAsyncQ: the threads drain the library's receive queue when its event
// is signalled and stop on request.
#include <gtest/gtest.h>

#include <atomic>

#include "acctstore/acctstore.h"
#include "core/gateway_home.h"
#include "core/lifecycle.h"
#include "routing/smpp_api.h"
#include "routing/smpp_receiver.h"
#include "support/test_support.h"

namespace msgrelay::routing {
namespace {

std::atomic<int> drains{0};

int CountDrain(const char* section) {
    if (std::string(section) == "SMPP - hub:2775") {
        drains.fetch_add(1);
    }
    return 0;
}

TEST(ReceiveQueueThreadsTest, EachSignalDrainsTheQueueAndStopEndsEveryThread) {
    testing::GatewayHome home("[SMSGW]\r\nModem1=SMPP - hub:2775\r\n");
    SmppApi api;
    api.receiveFromAsyncQ = &CountDrain;
    SetSmppApi(api);
    const unsigned threadsBefore = ActiveThreadCount();

    ASSERT_TRUE(StartSmppReceiveQueueThreads("SMPP - hub:2775", 2));
    // Both threads drain once as they start, then wait on the event.
    ASSERT_TRUE(testing::WaitFor([] { return drains.load() >= 2; }));
    for (int signal = 0; signal < 3; ++signal) {
        const int before = drains.load();
        ASSERT_NE(SetEventForInterface("SmppReceiveAsync", "SMPP - hub:2775"), 0);
        // Well within the five-second idle look: the signal, not the time-out, woke a thread.
        EXPECT_TRUE(testing::WaitFor([&] { return drains.load() > before; },
                                     std::chrono::milliseconds(2500)));
    }

    EXPECT_TRUE(StopSmppReceiveQueueThreads("SMPP - hub:2775"));
    EXPECT_TRUE(testing::WaitFor([&] { return ActiveThreadCount() == threadsBefore; }));
    JoinFinishedWorkers();
    SetSmppApi(SmppApi{});
}

}  // namespace
}  // namespace msgrelay::routing
