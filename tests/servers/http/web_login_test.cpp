// Basic login against the account store: passwords (without regard to case), the web login
// switch, restricted addresses, the cache of recent logins and the gateway's own
// "localsystem".
#include "servers/http/web_login.h"

#include <gtest/gtest.h>

#include <cstring>

#include "acctstore/acctstore.h"
#include "core/settings.h"
#include "servers/http/local_host.h"
#include "support/test_support.h"

namespace msgrelay::http {
namespace {

using accounts::AccountAccess;
using accounts::AccountResult;
using accounts::AddAccount;

class WebLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\n");
        SMSIniSetFilename((home_ / "SMSGW.INI").c_str());
        ClearWebLoginCache();
    }
    void TearDown() override { ClearWebLoginCache(); }

    static std::optional<WebAccount> Login(const std::string& user, const std::string& password,
                                           const std::string& peer = "10.0.0.5") {
        return CheckWebLogin(Credentials{user, password}, peer);
    }
    static void RestrictAddresses(const std::string& name, const char* patterns) {
        SmsUserFile* users = nullptr;
        ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
        SmsUserRecord record{};
        ASSERT_NE(SMSFindUserRecord(users, name.c_str(), &record), 0);
        std::strncpy(record.restrictedIPs, patterns, sizeof record.restrictedIPs - 1);
        record.adminFlag = SMS_USER_ADMINISTRATOR;
        ASSERT_NE(SMSAddUser(users, &record), 0);
        SMSCloseUserFile(users);
    }

    testing::TempDir home_;
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    testing::ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
};

TEST_F(WebLoginTest, AdmitsAWebAccountWithItsPasswordOnly) {
    ASSERT_EQ(AddAccount("alice", "Secret-1", AccountAccess{false, true}), AccountResult::kOk);
    ASSERT_EQ(AddAccount("bob", "Secret-1", AccountAccess{true, false}), AccountResult::kOk);

    const auto alice = Login("alice", "Secret-1");
    ASSERT_TRUE(alice.has_value());
    EXPECT_EQ(alice->name, "alice");
    EXPECT_FALSE(alice->localSystem);
    // No case in logins; the admitted name is the record's, whatever was typed, so the
    // account's files and queues are found under one spelling.
    const auto typed = Login("ALICE", "SECRET-1");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->name, "alice");
    ASSERT_EQ(AddAccount("Nina", "pw", AccountAccess{false, true}), AccountResult::kOk);
    for (const char* spelling : {"nina", "NINA", "nInA"}) {
        const auto nina = Login(spelling, "pw");
        ASSERT_TRUE(nina.has_value()) << spelling;
        EXPECT_EQ(nina->name, "Nina") << spelling;  // also when the cache admits it
    }
    EXPECT_FALSE(Login("alice", "Secret-2").has_value());
    EXPECT_FALSE(Login("alice", "").has_value());
    EXPECT_FALSE(Login("bob", "Secret-1").has_value());  // no web login
    EXPECT_FALSE(Login("nobody", "Secret-1").has_value());
    EXPECT_FALSE(Login("", "Secret-1").has_value());
}

TEST_F(WebLoginTest, ARecentLoginIsRememberedForItsPasswordOnly) {
    ASSERT_EQ(AddAccount("alice", "Secret-1", AccountAccess{false, true}), AccountResult::kOk);
    ASSERT_TRUE(Login("alice", "Secret-1").has_value());
    ASSERT_EQ(accounts::DeleteAccount("alice"), AccountResult::kOk);
    // The store no longer knows her: only the cache can admit this one...
    EXPECT_TRUE(Login("alice", "secret-1").has_value());
    // ... and it admits no other password.
    EXPECT_FALSE(Login("alice", "Secret-2").has_value());
    ClearWebLoginCache();
    EXPECT_FALSE(Login("alice", "Secret-1").has_value());
}

TEST_F(WebLoginTest, RestrictedAddressesAreHeldToTheirPatterns) {
    ASSERT_EQ(AddAccount("carol", "pw", AccountAccess{false, true}), AccountResult::kOk);
    RestrictAddresses("carol", "10.0.0.*; 192.168.1.2");
    const auto inside = Login("carol", "pw", "10.0.0.9");
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(inside->profile.administrator);
    EXPECT_TRUE(Login("carol", "pw", "192.168.1.2").has_value());
    EXPECT_FALSE(Login("carol", "pw", "10.1.0.9").has_value());  // cached, still held
}

TEST_F(WebLoginTest, LocalSystemLogsInFromLoopbackOnly) {
    const auto own = Login("localsystem", "ZQXW", "127.0.0.1");
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->localSystem);
    const auto typed = Login("LocalSystem", "zqxw", "127.0.0.1");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->name, "localsystem");
    EXPECT_TRUE(Login("localsystem", "ZQXW", "::1").has_value());
    EXPECT_TRUE(Login("localsystem", "ZQXW", "127.0.0.2").has_value());
    EXPECT_FALSE(Login("localsystem", "ZQXW", "10.0.0.1").has_value());
    // One of the host's own addresses is where a proxy or a forwarded port on this host
    // connects from: not loopback, so not the gateway.
    SetHostAddressesForTesting(std::vector<std::string>{"192.0.2.2"});
    EXPECT_TRUE(IsLocalAddress("192.0.2.2"));
    EXPECT_FALSE(Login("localsystem", "ZQXW", "192.0.2.2").has_value());
    SetHostAddressesForTesting(std::nullopt);
    EXPECT_FALSE(Login("localsystem", "wrong", "127.0.0.1").has_value());
    EXPECT_FALSE(Login("localsystem-2way", "ZQXW", "127.0.0.1").has_value());
    // An account of that name can never be made to stand in for it.
    EXPECT_EQ(AddAccount("localsystem", "ZQXW", AccountAccess{false, true}),
              AccountResult::kInvalidName);

    testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\nLocalSystemPassword=Other-Secret\r\n");
    EXPECT_FALSE(Login("localsystem", "ZQXW", "127.0.0.1").has_value());
    EXPECT_TRUE(Login("localsystem", "other-secret", "127.0.0.1").has_value());
}

}  // namespace
}  // namespace msgrelay::http
