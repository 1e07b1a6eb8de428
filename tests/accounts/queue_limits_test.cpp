// Outbound queue limits: which account a queue directory belongs to, the count of its queued
// files, the limit that applies, and the thread that keeps counting.
#include "accounts/queue_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "accounts/accounts_test_support.h"
#include "accounts/user_cache.h"
#include "core/directories.h"
#include "core/lifecycle.h"

namespace msgrelay::accounts {
namespace {

constexpr const char* kTooLarge =
    "Please try again later.  User outbound message queue is too large.";

TEST(QueueDirectoryAccountTest, NamesTheAccountOfEachKindOfQueueDirectory) {
    struct Case {
        const char* directory;
        const char* account;
    };
    const Case cases[] = {
        {"alice", "alice"},
        {"RT_-_Route1_-_alice###0001", "alice"},
        {"rt_-_SMPP - hub_-_bob", "bob"},     // the prefix in any case
        {"RT_-_R_-_carol_-_x", "carol_-_x"},  // the first separator after the prefix
        {"RT_-__-_dave", "dave"},
        {"RT_-_NoSeparator", "RT_-_NoSeparator"},
        {"RT_-_Route1_-_", ""},  // a route queue without an account
        {"erin###0002", "erin"},
        {"###0001", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueueDirectoryAccount(c.directory), c.account) << c.directory;
    }
}

class QueueLimitsTest : public testing::AccountsTest {
protected:
    QueueLimitsTest() : AccountsTest("[SMSGW]\r\nUserOutboundQueueLimit=3\r\n") {}

    void Queue(const std::string& directory, const std::string& name) {
        testing::WriteFile(QueueDirectory() + directory + "/" + name, "[SMS]\r\n");
    }
    uint32_t Counted(const std::string& account) {
        UserCacheEntry* entry = FindUserCacheEntry(account);
        return entry == nullptr ? 0 : entry->queuedLastPass.load();
    }
};

// Only *.REQ files (in any case) of an account's own directories count: other files, files of
// deeper levels, and other accounts' directories do not.
TEST_F(QueueLimitsTest, ScanCountsEachAccountsQueuedFiles) {
    Queue("RT_-_r1_-_alice", "a1.REQ");
    Queue("RT_-_r1_-_alice", "a2.req");
    Queue("RT_-_r1_-_alice", "a3.ERR");
    Queue("RT_-_r1_-_alice", "ROUTE.LCK");
    Queue("RT_-_r1_-_alice/deeper", "a4.REQ");
    Queue("RT_-_r2_-_alice###0001", "a5.REQ");
    Queue("alice", "a6.REQ");
    Queue("bob", "b1.REQ");
    Queue("", "top.REQ");
    CountUserQueues(QueueDirectory());
    EXPECT_EQ(Counted("ALICE"), 4u);
    EXPECT_EQ(Counted("bob"), 1u);

    // The next pass counts afresh: files sent meanwhile are gone from the count.
    std::filesystem::remove(QueueDirectory() + "alice/a6.REQ");
    CountUserQueues(QueueDirectory());
    EXPECT_EQ(Counted("alice"), 3u);
}

TEST_F(QueueLimitsTest, WithoutTheSettingNothingIsCounted) {
    Queue("alice", "a1.REQ");
    UserCacheReference bob("bob");
    bob.Get()->queuedLastPass = 7;
    home_.SetIni("");
    CountUserQueues(QueueDirectory());
    EXPECT_EQ(FindUserCacheEntry("alice"), nullptr);
    EXPECT_EQ(Counted("bob"), 0u);
}

TEST_F(QueueLimitsTest, LimitFromTheGlobalSettingOrTheAccountsOwn) {
    struct Case {
        const char* ini;
        uint32_t lastPass;
        uint32_t thisPass;
        bool exceeded;
    };
    const Case cases[] = {
        {"", 100, 100, false},                                     // no limits at all
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n", 3, 3, false},  // at the limit
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n", 4, 0, true},
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n", 0, 4, true},  // the scan under way
        {"[SMSGW]\r\nUserOutboundQueueLimit=0\r\n", 100, 100, false},
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n[UserOutboundQueueLimit]\r\nAlice=10\r\n", 9, 9,
         false},
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n[UserOutboundQueueLimit]\r\nalice=0\r\n", 50, 50,
         false},
        {"[SMSGW]\r\nUserOutboundQueueLimit=3\r\n[UserOutboundQueueLimit]\r\nbob=100\r\n", 4, 4,
         true},
    };
    UserCacheReference alice("alice");
    for (const Case& c : cases) {
        home_.SetIni(c.ini);
        alice.Get()->queuedLastPass = c.lastPass;
        alice.Get()->queuedThisPass = c.thisPass;
        std::string error;
        EXPECT_EQ(CheckUserOutboundQueueLimit(alice.Get(), &error), c.exceeded) << c.ini;
        EXPECT_EQ(error, c.exceeded ? kTooLarge : "") << c.ini;
    }
    EXPECT_FALSE(CheckUserOutboundQueueLimit(nullptr, nullptr));
}

// The thread counts again every UserOutboundQueueLimitInterval seconds and leaves at shutdown.
TEST_F(QueueLimitsTest, ThreadKeepsTheCountsCurrent) {
    home_.SetIni("[SMSGW]\r\nUserOutboundQueueLimit=3\r\nUserOutboundQueueLimitInterval=1\r\n");
    Queue("RT_-_r1_-_alice", "a1.REQ");
    std::thread counter(ThreadProcessUserQLimits);
    EXPECT_TRUE(testing::WaitFor([&] { return Counted("alice") == 1; }));
    Queue("RT_-_r1_-_alice", "a2.REQ");
    Queue("RT_-_r1_-_alice", "a3.REQ");
    Queue("RT_-_r1_-_alice", "a4.REQ");
    EXPECT_TRUE(testing::WaitFor([&] { return Counted("alice") == 4; }));
    EXPECT_TRUE(CheckUserOutboundQueueLimit(FindUserCacheEntry("alice"), nullptr));
    RequestShutdown();
    counter.join();
    ResetShutdownForTesting();
}

}  // namespace
}  // namespace msgrelay::accounts
