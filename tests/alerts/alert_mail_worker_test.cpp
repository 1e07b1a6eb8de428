// The alert-mail thread: mails go out in order off the raising thread, a full queue drops
// instead of growing, and a stop is bounded even when a mail server never answers.
#include "alerts/alert_mail_worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/test_support.h"

namespace msgrelay::alerts {
namespace {

AlertMail Mail(const std::string& text) {
    AlertMail mail;
    mail.text = text;
    return mail;
}

// A deliverer that records each mail and, while `hold` is set, blocks until its cut flag is set
// (a mail server that never answers).
struct FakeServer {
    std::mutex mutex;
    std::vector<std::string> delivered;
    std::atomic<bool> hold{false};
    std::atomic<bool> sawCut{false};
    std::atomic<int> started{0};

    AlertMailWorker::Deliver Deliverer() {
        return [this](const AlertMail& mail, const std::atomic<bool>& cut) {
            ++started;
            while (hold.load() && !cut.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (cut.load()) {
                sawCut = true;
                return;
            }
            std::lock_guard lock(mutex);
            delivered.push_back(mail.text);
        };
    }
    std::vector<std::string> Delivered() {
        std::lock_guard lock(mutex);
        return delivered;
    }
};

TEST(AlertMailWorker, DeliversInOrderAndDrainsAtTheStop) {
    FakeServer server;
    AlertMailWorker worker(8, server.Deliverer());
    for (const char* text : {"one", "two", "three"}) {
        AlertMail mail = Mail(text);
        EXPECT_TRUE(worker.Post(mail));
    }
    EXPECT_EQ(worker.Stop(std::chrono::seconds(30)), 0u);
    EXPECT_EQ(server.Delivered(), (std::vector<std::string>{"one", "two", "three"}));
    AlertMail late = Mail("after the stop");
    EXPECT_FALSE(worker.Post(late));
    EXPECT_EQ(late.text, "after the stop");  // not taken: the caller still has it
}

TEST(AlertMailWorker, FullQueueDropsTheNewAlert) {
    FakeServer server;
    server.hold = true;
    AlertMailWorker worker(2, server.Deliverer());
    AlertMail first = Mail("in progress");
    ASSERT_TRUE(worker.Post(first));
    ASSERT_TRUE(testing::WaitFor([&] { return server.started.load() == 1; }));
    AlertMail a = Mail("a");
    AlertMail b = Mail("b");
    AlertMail c = Mail("c");
    EXPECT_TRUE(worker.Post(a));
    EXPECT_TRUE(worker.Post(b));
    EXPECT_FALSE(worker.Post(c));
    server.hold = false;
    EXPECT_EQ(worker.Stop(std::chrono::seconds(30)), 0u);
    EXPECT_EQ(server.Delivered(), (std::vector<std::string>{"in progress", "a", "b"}));
}

// A server that never answers: the stop waits its drain time, then cuts the mail in progress
// and drops what still waits, and returns.
TEST(AlertMailWorker, StopCutsAMailThatNeverEnds) {
    FakeServer server;
    server.hold = true;
    AlertMailWorker worker(8, server.Deliverer());
    AlertMail stuck = Mail("stuck");
    AlertMail waiting = Mail("waiting");
    ASSERT_TRUE(worker.Post(stuck));
    ASSERT_TRUE(worker.Post(waiting));
    ASSERT_TRUE(testing::WaitFor([&] { return server.started.load() == 1; }));
    EXPECT_EQ(worker.Stop(std::chrono::milliseconds(100)), 1u);
    EXPECT_TRUE(server.sawCut.load());
    EXPECT_EQ(server.started.load(), 1);  // "waiting" was dropped, never started
}

}  // namespace
}  // namespace msgrelay::alerts
