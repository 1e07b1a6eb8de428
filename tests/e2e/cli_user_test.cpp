// `msgrelay user` with the real binary: an account it adds is one the gateway's own login check
// accepts with its password and refuses with any other, and listing accounts never shows a
// password or its hash.
#include <gtest/gtest.h>

#include "accounts/account_admin.h"
#include "e2e/cli_process.h"
#include "support/test_support.h"

namespace msgrelay::testing {
namespace {

TEST(CliUserTest, AnAddedAccountLogsInWithItsPasswordOnly) {
    TempDir home;
    const CliResult added =
        RunMsgrelay(home.Path(), {"user", "add", "alice", "--password", "Secret-1", "--smpp"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    // From standard input, as an operator types it.
    const CliResult piped = RunMsgrelay(home.Path(), {"user", "add", "bob", "--web"}, {}, "hunter2\n");
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    const CliResult again = RunMsgrelay(home.Path(), {"user", "add", "ALICE", "--password", "x"});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("the account exists already"), std::string::npos) << again.err;

    // The gateway's login check, reading the same account store.
    const ScopedEnv useHome("MSGRELAY_HOME", home.Path());
    const ScopedEnv usePrivate("MSGRELAY_PRIVATE_DIR", std::nullopt);
    using accounts::AuthenticateAccount;
    using accounts::LoginKind;
    EXPECT_TRUE(AuthenticateAccount("alice", "Secret-1", LoginKind::kSmpp));
    EXPECT_TRUE(AuthenticateAccount("alice", "secret-1", LoginKind::kSmpp));  // no case in logins
    EXPECT_FALSE(AuthenticateAccount("alice", "Secret-2", LoginKind::kSmpp));
    EXPECT_FALSE(AuthenticateAccount("alice", "Secret-1", LoginKind::kWeb));  // not --web
    EXPECT_TRUE(AuthenticateAccount("bob", "hunter2", LoginKind::kWeb));
    EXPECT_FALSE(AuthenticateAccount("bob", "hunter2", LoginKind::kSmpp));

    const CliResult changed =
        RunMsgrelay(home.Path(), {"user", "passwd", "alice"}, {}, "Another-3\n");
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    EXPECT_FALSE(AuthenticateAccount("alice", "Secret-1", LoginKind::kSmpp));
    EXPECT_TRUE(AuthenticateAccount("alice", "Another-3", LoginKind::kSmpp));

    const CliResult listed = RunMsgrelay(home.Path(), {"user", "list"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("alice"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("bob"), std::string::npos) << listed.out;
    for (const char* secret : {"Another-3", "another-3", "hunter2", "pbkdf2"}) {
        EXPECT_EQ(listed.out.find(secret), std::string::npos) << listed.out;
    }

    ASSERT_EQ(RunMsgrelay(home.Path(), {"user", "del", "bob"}).exitStatus, 0);
    EXPECT_FALSE(AuthenticateAccount("bob", "hunter2", LoginKind::kWeb));
    EXPECT_EQ(RunMsgrelay(home.Path(), {"user", "list"}).out.find("bob"), std::string::npos);
    EXPECT_EQ(RunMsgrelay(home.Path(), {"user", "del", "bob"}).exitStatus, 1);
}

// Receiving is a setting of the account record that the command line sets, on adding and
// later; the account's RECV.FLG follows it at once, so a running gateway needs no restart.
TEST(CliUserTest, AccountsAreMadeToReceiveAndStopReceiving) {
    TempDir home;
    ASSERT_EQ(
        RunMsgrelay(home.Path(), {"user", "add", "Kim", "--password", "x", "--smpp", "--receive"})
            .exitStatus,
        0);
    EXPECT_TRUE(Exists(home / "USERS/Kim/RECV.FLG"));
    const auto receives = [&](const std::string& name) {
        const std::string out = RunMsgrelay(home.Path(), {"user", "list"}).out;
        const size_t line = out.find("\n" + name + " ");
        return line == std::string::npos ? std::string("(not listed)\n" + out)
                                         : out.substr(out.find('\n', line + 1) - 3, 3);
    };
    EXPECT_EQ(receives("Kim"), "yes");

    // Any spelling finds the account; files stay under the record's spelling.
    const CliResult off = RunMsgrelay(home.Path(), {"user", "set", "KIM", "--no-receive"});
    ASSERT_EQ(off.exitStatus, 0) << off.err;
    EXPECT_EQ(off.out, "changed account Kim\n");
    EXPECT_FALSE(Exists(home / "USERS/Kim/RECV.FLG"));
    EXPECT_FALSE(Exists(home / "USERS/KIM"));
    EXPECT_EQ(receives("Kim"), " no");
    ASSERT_EQ(RunMsgrelay(home.Path(), {"user", "set", "kim", "--receive", "--web"}).exitStatus, 0);
    EXPECT_TRUE(Exists(home / "USERS/Kim/RECV.FLG"));
    EXPECT_EQ(receives("Kim"), "yes");

    // Mistakes change nothing.
    EXPECT_EQ(RunMsgrelay(home.Path(), {"user", "set", "kim"}).exitStatus, 2);
    EXPECT_EQ(
        RunMsgrelay(home.Path(), {"user", "set", "kim", "--receive", "--no-receive"}).exitStatus,
        2);
    const CliResult unknown = RunMsgrelay(home.Path(), {"user", "set", "nobody", "--receive"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_NE(unknown.err.find("no such account"), std::string::npos) << unknown.err;
    EXPECT_FALSE(Exists(home / "USERS/nobody"));
    EXPECT_TRUE(Exists(home / "USERS/Kim/RECV.FLG"));

    // A deleted account takes nothing more.
    ASSERT_EQ(RunMsgrelay(home.Path(), {"user", "del", "KIM"}).exitStatus, 0);
    EXPECT_FALSE(Exists(home / "USERS/Kim/RECV.FLG"));
}

TEST(CliUserTest, RefusesNamesThatCannotBeAccountsAndEmptyPasswords) {
    TempDir home;
    for (const char* name : {"../etc", ".hidden", "a/b", "localsystem", "LocalSystem-2way",
                             "with space", "a-b"}) {
        const CliResult result =
            RunMsgrelay(home.Path(), {"user", "add", name, "--password", "x"});
        EXPECT_EQ(result.exitStatus, 2) << name;
        EXPECT_NE(result.err.find("not a valid account name"), std::string::npos) << result.err;
    }
    const CliResult empty = RunMsgrelay(home.Path(), {"user", "add", "carol"}, {}, "\n");
    EXPECT_EQ(empty.exitStatus, 2);
    EXPECT_NE(empty.err.find("the password is empty"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace msgrelay::testing
