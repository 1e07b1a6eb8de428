// The per-account cache list: lookup without regard to case, references, and concurrent
// get-or-create that never makes two entries for one account.
#include "accounts/user_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace msgrelay::accounts {
namespace {

// The cache is process-wide, so it is emptied before and after each test and no entry or reference
// count carries into the next one.
class UserCacheTest : public ::testing::Test {
protected:
    UserCacheTest() { ResetUserCacheForTesting(); }
    ~UserCacheTest() override { ResetUserCacheForTesting(); }
};

TEST_F(UserCacheTest, LookupIgnoresCaseAndFindCreatesNothing) {
    EXPECT_EQ(FindUserCacheEntry("alice"), nullptr);
    // GetUserCacheEntry creates the entry on first use, keeps the name as first given, and takes a
    // reference each time it is called.
    UserCacheEntry* entry = GetUserCacheEntry("Alice");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "Alice");
    EXPECT_EQ(FindUserCacheEntry("ALICE"), entry);
    EXPECT_EQ(GetUserCacheEntry("alice"), entry);
    // Matching is on the whole name: a prefix or a longer name finds nothing.
    EXPECT_EQ(FindUserCacheEntry("alic"), nullptr);
    EXPECT_EQ(FindUserCacheEntry("alice2"), nullptr);
    // Only the two Get calls counted. The Find calls took no reference.
    EXPECT_EQ(entry->refCount.load(), 2);
}

// Releasing more often than the entry was taken stops the count at 0, and releasing null does
// nothing. A moved-from UserCacheReference gives up its entry without releasing it, so the count
// stays 1 until the moved-to reference leaves scope.
TEST_F(UserCacheTest, ReferencesNeverGoBelowZero) {
    UserCacheEntry* entry = GetUserCacheEntry("bob");
    ReleaseUserCacheEntry(entry);
    ReleaseUserCacheEntry(entry);
    ReleaseUserCacheEntry(nullptr);
    EXPECT_EQ(entry->refCount.load(), 0);
    {
        UserCacheReference scoped("BOB");
        EXPECT_EQ(scoped.Get(), entry);
        EXPECT_EQ(entry->refCount.load(), 1);
        UserCacheReference moved(std::move(scoped));
        EXPECT_EQ(scoped.Get(), nullptr);
        EXPECT_EQ(entry->refCount.load(), 1);
    }
    EXPECT_EQ(entry->refCount.load(), 0);
}

// Names are kept to 109 characters: longer names share the entry of their first 109.
TEST_F(UserCacheTest, LongNamesAreCut) {
    const std::string base(kMaxCachedNameLength, 'x');
    // The kept name is cut to kMaxCachedNameLength characters, so any names that agree in that
    // prefix resolve to one entry.
    UserCacheEntry* entry = GetUserCacheEntry(base + "1");
    EXPECT_EQ(entry->name, base);
    EXPECT_EQ(FindUserCacheEntry(base + "2"), entry);
    EXPECT_EQ(FindUserCacheEntry(base), entry);
}

// Many threads asking for the same few accounts at once, while others look them up without the
// lock: one entry per account, every reference counted.
TEST_F(UserCacheTest, ConcurrentGetOrCreateMakesOneEntryPerAccount) {
    // Each of the 8 threads calls Get once per round, 200 rounds each, so 1600 references are
    // expected. (round + t) % 20 spreads the threads over the 20 names. Odd threads also Find,
    // which adds no reference.
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    constexpr int kAccounts = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string name = "acct" + std::to_string((round + t) % kAccounts);
                if (t % 2 == 0) {
                    GetUserCacheEntry(name);
                } else {
                    FindUserCacheEntry(name);
                    GetUserCacheEntry(name);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> names;
    int entries = 0;
    int32_t references = 0;
    // A second entry made for one name would show up as more entries than distinct names.
    ForEachUserCacheEntry([&](UserCacheEntry& entry) {
        names.insert(entry.name);
        ++entries;
        references += entry.refCount.load();
    });
    EXPECT_EQ(entries, kAccounts);
    EXPECT_EQ(names.size(), static_cast<size_t>(kAccounts));
    EXPECT_EQ(references, kThreads * kRounds);
}

// Only the exact name localsystem is reserved, in any case; longer, shorter and empty names are
// not.
TEST(ReservedAccountTest, OnlyLocalSystemItselfInAnyCase) {
    EXPECT_TRUE(IsLocalSystemAccount("localsystem"));
    EXPECT_TRUE(IsLocalSystemAccount("LocalSystem"));
    EXPECT_FALSE(IsLocalSystemAccount("localsystem-2way"));
    EXPECT_FALSE(IsLocalSystemAccount("localsyste"));
    EXPECT_FALSE(IsLocalSystemAccount(""));
}

}  // namespace
}  // namespace msgrelay::accounts
