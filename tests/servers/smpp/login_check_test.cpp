// The SMPP login check against the account store: the stored spelling of the name is what a
// bound connection carries, and the periodic re-check of a bound client compares the record's
// password hash with the one its login verified instead of hashing the password again.
#include "servers/smpp/login_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "accounts/account_admin.h"
#include "acctstore/acctstore.h"
#include "support/test_support.h"

namespace msgrelay::smppsrv {
namespace {

using accounts::AccountAccess;
using accounts::AccountResult;

class SmppLoginCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(accounts::AddAccount("Nina", "Secret-1", AccountAccess{true, false}),
                  AccountResult::kOk);
    }
    static void Edit(const std::function<void(SmsUserRecord&)>& edit) {
        SmsUserFile* users = nullptr;
        ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
        SmsUserRecord record{};
        ASSERT_NE(SMSFindUserRecord(users, "nina", &record), 0);
        edit(record);
        ASSERT_NE(SMSAddUser(users, &record), 0);
        SMSCloseUserFile(users);
    }

    testing::TempDir home_;
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    testing::ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
};

TEST_F(SmppLoginCheckTest, ALoginCarriesTheRecordsSpellingOfTheName) {
    SmppAccountProfile profile;
    ASSERT_EQ(CheckSmppAccount("NINA", "secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    EXPECT_EQ(profile.name, "Nina");
    EXPECT_EQ(CheckSmppAccount("nina", "Secret-2", "10.0.0.1", nullptr),
              AccountCheck::kBadPassword);
}

TEST_F(SmppLoginCheckTest, ReChecksHashThePasswordOnlyAfterTheStoredHashChanged) {
    SmppAccountProfile profile;
    ASSERT_EQ(CheckSmppAccount("nina", "Secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    const uint64_t afterLogin = SmppPasswordHashRuns();

    // An idle client re-checked again and again: the record is read, the password never hashed.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    }
    EXPECT_EQ(SmppPasswordHashRuns(), afterLogin);

    // What the record says is still seen at every re-check.
    Edit([](SmsUserRecord& r) { std::strcpy(r.forcedSenders, "4477001"); });
    ASSERT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    EXPECT_EQ(profile.forcedSenders, "4477001");
    Edit([](SmsUserRecord& r) { std::strcpy(r.restrictedIPs, "10.9.9.*"); });
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kAddress);
    Edit([](SmsUserRecord& r) { r.restrictedIPs[0] = '\0'; });
    EXPECT_EQ(SmppPasswordHashRuns(), afterLogin);

    // The same password set again (a new salt, so a new hash): hashed once, then kept.
    ASSERT_EQ(accounts::SetAccountPassword("nina", "Secret-1"), AccountResult::kOk);
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    EXPECT_EQ(SmppPasswordHashRuns(), afterLogin + 1);
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kOk);
    EXPECT_EQ(SmppPasswordHashRuns(), afterLogin + 1);

    // Another password: the connection's password no longer holds.
    ASSERT_EQ(accounts::SetAccountPassword("nina", "Secret-2"), AccountResult::kOk);
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kBadPassword);
    // SMPP access taken away, and the account deleted.
    Edit([](SmsUserRecord& r) { r.smppLogin = 0; });
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kNoSmpp);
    ASSERT_EQ(accounts::DeleteAccount("nina"), AccountResult::kOk);
    EXPECT_EQ(RecheckSmppAccount("Secret-1", "10.0.0.1", &profile), AccountCheck::kNoAccount);
}

}  // namespace
}  // namespace msgrelay::smppsrv
