// Who may administer: the address rule (including the loopback-only rule of a fresh
// installation), the administrator's hashed passwords, and SMS accounts flagged administrator.
#include "admin/admission.h"

#include <gtest/gtest.h>

#include <cstring>

#include "accounts/account_admin.h"
#include "acctstore/acctstore.h"
#include "admin/admin_password.h"
#include "support/test_support.h"

namespace msgrelay::admin {
namespace {

using accounts::AccountAccess;
using accounts::AccountResult;

TEST(AdminAddressTest, AnEmptyListOpensOnlyOnceAPasswordIsSet) {
    AdminSettings fresh;
    AdminSettings withPassword;
    withPassword.user = "admin";
    // value_or("") turns a failed hash into an empty slot instead of an exception. The same hash
    // is reused below, so every password-bearing settings object here holds one identical hash.
    withPassword.passwordHashes[0] = HashAdminPassword("pw").value_or("");
    AdminSettings passwordWithoutUser;
    // This copies the hash but leaves user empty. The row for it below shows that a password with
    // no administrator name does not open access from a remote peer.
    passwordWithoutUser.passwordHashes[0] = withPassword.passwordHashes[0];
    AdminSettings listed;
    listed.addressList = "10.0.0.*; 192.168.1.7";
    listed.user = "admin";
    listed.passwordHashes[2] = withPassword.passwordHashes[0];
    const struct {
        const AdminSettings* settings;
        const char* peer;
        bool allowed;
    } kCases[] = {
        // No list and no password: this machine only.
        {&fresh, "127.0.0.1", true},
        {&fresh, "127.3.0.9", true},
        {&fresh, "::1", true},
        {&fresh, "192.0.2.5", false},
        // A password with no administrator name to use it opens nothing.
        {&passwordWithoutUser, "192.0.2.5", false},
        {&withPassword, "192.0.2.5", true},
        // A list decides alone, loopback included.
        {&listed, "10.0.0.44", true},
        {&listed, "192.168.1.7", true},
        {&listed, "192.168.0.5", false},
        {&listed, "127.0.0.1", false},
    };
    for (const auto& c : kCases) {
        // Streaming the peer into the message identifies the failing row, since every row shares
        // this one expectation.
        EXPECT_EQ(AddressMayAdminister(*c.settings, c.peer), c.allowed) << c.peer;
    }
}

// Each test gets its own temporary home holding an INI with only its section header. Account
// lookups made by CheckAdminCredentials therefore start from an empty store.
class AdminCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFile(home_ / "SMSGW.INI", "[SMSGW]\r\n");
        // This points the account library at the temporary INI. It runs before any account call in
        // a test body.
        SMSIniSetFilename((home_ / "SMSGW.INI").c_str());
        settings_.user = "Admin";
        // Slot 0 and slot 2 hold hashes and slot 1 is empty. The tests show that either filled
        // slot admits the administrator and that the empty one matches nothing.
        settings_.passwordHashes = {HashAdminPassword("Main-Pw").value_or(""), "",
                                    HashAdminPassword("Modify-Pw").value_or("")};
    }
    // The default peer is an ordinary non-loopback address. The result is the admitted name, or
    // nullopt on refusal.
    std::optional<std::string> Check(const std::string& user, const std::string& password,
                                     const std::string& peer = "10.0.0.5") const {
        return CheckAdminCredentials(settings_, http::Credentials{user, password}, peer);
    }
    // This finds an account's record, overwrites its restrictedIPs patterns and writes the record
    // back through SMSAddUser. strncpy stops one byte short, so the value-initialised last byte
    // keeps the field terminated however long the patterns are. An ASSERT failing here returns
    // from this helper only.
    static void Restrict(const std::string& name, const char* patterns) {
        SmsUserFile* users = nullptr;
        ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
        SmsUserRecord record{};
        ASSERT_NE(SMSFindUserRecord(users, name.c_str(), &record), 0);
        std::strncpy(record.restrictedIPs, patterns, sizeof record.restrictedIPs - 1);
        ASSERT_NE(SMSAddUser(users, &record), 0);
        SMSCloseUserFile(users);
    }

    testing::TempDir home_;
    // Members are built in declaration order, so home_ exists before its path is put into
    // MSGRELAY_HOME. MSGRELAY_PRIVATE_DIR is unset for the fixture's lifetime.
    testing::ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    testing::ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
    AdminSettings settings_;
};

TEST_F(AdminCredentialsTest, TheAdministratorUsesAnyOfItsPasswordsWithoutRegardToCase) {
    // The name returned is the configured spelling "Admin", whatever case was typed. The next line
    // shows the password is also compared without regard to case.
    EXPECT_EQ(Check("Admin", "Main-Pw"), "Admin");
    EXPECT_EQ(Check("ADMIN", "main-pw"), "Admin");
    EXPECT_EQ(Check("admin", "Modify-Pw"), "Admin");
    EXPECT_FALSE(Check("admin", "wrong"));
    // An empty password, an empty name or another name is refused, even when the main password is
    // right.
    EXPECT_FALSE(Check("admin", ""));
    EXPECT_FALSE(Check("", "Main-Pw"));
    EXPECT_FALSE(Check("someone", "Main-Pw"));
}

TEST_F(AdminCredentialsTest, AClearPasswordInTheSettingsMatchesNothing) {
    // Someone typed the password itself into SMSGW.INI: it must not become a working password
    // (nor would anything unscramble it), and the empty slot must not match an empty password.
    settings_.passwordHashes = {"Main-Pw", "", ""};
    // The stored clear text is not in hash form, so typing that same text does not match it.
    EXPECT_FALSE(Check("Admin", "Main-Pw"));
    EXPECT_FALSE(Check("Admin", ""));
    // A produced hash is recognised as a hash and plain text is not. That distinction is what
    // makes a clear password in the settings match nothing.
    EXPECT_TRUE(IsAdminPasswordHash(HashAdminPassword("x").value_or("")));
    EXPECT_FALSE(IsAdminPasswordHash("Main-Pw"));
}

TEST_F(AdminCredentialsTest, AnAccountFlaggedAdministratorWithWebLoginIsAdmitted) {
    // AccessChange flags are positional. The messages below show the second flag as web login
    // (clerk has it) and the fourth as administrator (door has it but no web login). Boss has
    // both.
    ASSERT_EQ(accounts::AddAccount("Boss", "Boss-Pw", AccountAccess{false, true, false, true}),
              AccountResult::kOk);
    ASSERT_EQ(accounts::AddAccount("clerk", "Clerk-Pw", AccountAccess{false, true}),
              AccountResult::kOk);
    ASSERT_EQ(accounts::AddAccount("door", "Door-Pw", AccountAccess{false, false, false, true}),
              AccountResult::kOk);
    // The account name matches without regard to case, and so does the password given in capitals.
    // The returned name is the record's spelling "Boss", not the spelling typed.
    EXPECT_EQ(Check("boss", "BOSS-PW"), "Boss");  // the record's spelling
    // The administrator's own password opens nothing for an SMS account.
    EXPECT_FALSE(Check("boss", "Main-Pw"));
    EXPECT_FALSE(Check("clerk", "Clerk-Pw")) << "not an administrator";
    EXPECT_FALSE(Check("door", "Door-Pw")) << "web login disabled";

    Restrict("Boss", "10.1.*.*");
    EXPECT_FALSE(Check("boss", "Boss-Pw", "10.0.0.5"));
    EXPECT_EQ(Check("boss", "Boss-Pw", "10.1.2.3"), "Boss");

    // Only the administrator flag is set in the change. Afterwards the right password from an
    // allowed address is no longer admitted.
    accounts::AccessChange demote;
    demote.administrator = false;
    ASSERT_EQ(accounts::ChangeAccountAccess("Boss", demote), AccountResult::kOk);
    EXPECT_FALSE(Check("boss", "Boss-Pw", "10.1.2.3"));
}

}  // namespace
}  // namespace msgrelay::admin
