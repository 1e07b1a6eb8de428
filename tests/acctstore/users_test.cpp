// SMS account records: the record store and the password hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

namespace msgrelay::testing {
namespace {

using UserFile = std::unique_ptr<SmsUserFile, decltype(&SMSCloseUserFile)>;

// Opens the account store in the given access mode and wraps the handle so SMSCloseUserFile runs
// when the wrapper leaves scope. A failed open is only a non-fatal expectation failure, so the
// test goes on with whatever handle was returned.
UserFile Open(int access) {
    SmsUserFile* handle = nullptr;
    EXPECT_EQ(SMSOpenUserFile(&handle, access), 1);
    return UserFile(handle, &SMSCloseUserFile);
}

// Starts from a zero-filled record, so every field not set here compares as zero or an empty
// string. strcpy checks no bounds, so callers must pass strings shorter than the fields.
SmsUserRecord MakeRecord(const char* name, const char* fullName) {
    SmsUserRecord record{};
    std::strcpy(record.name, name);
    std::strcpy(record.fullName, fullName);
    return record;
}

// Compares field by field rather than with memcmp, so padding and any bytes after a string's
// terminator do not count.
void ExpectSameRecord(const SmsUserRecord& actual, const SmsUserRecord& expected) {
    EXPECT_STREQ(actual.name, expected.name);
    EXPECT_STREQ(actual.passwordHash, expected.passwordHash);
    EXPECT_STREQ(actual.fullName, expected.fullName);
    EXPECT_EQ(actual.webLoginDisabled, expected.webLoginDisabled);
    EXPECT_EQ(actual.smppLogin, expected.smppLogin);
    EXPECT_EQ(actual.smtpLogin, expected.smtpLogin);
    EXPECT_EQ(actual.receiveMessages, expected.receiveMessages);
    EXPECT_EQ(actual.adminFlag, expected.adminFlag);
    EXPECT_EQ(actual.webOptions, expected.webOptions);
    EXPECT_STREQ(actual.restrictedIPs, expected.restrictedIPs);
    EXPECT_STREQ(actual.forcedSenders, expected.forcedSenders);
    EXPECT_STREQ(actual.throttleSpeed, expected.throttleSpeed);
    EXPECT_EQ(actual.msgLimitPerDay, expected.msgLimitPerDay);
    EXPECT_EQ(actual.msgLimitPerMonth, expected.msgLimitPerMonth);
}

// Accounts live in the private data directory, moved away from the program data here so the
// tests see that the store follows it.
class UsersTest : public AcctstoreTest {
protected:
    // Ends with a slash so callers can append a file name directly, as in PrivateDir() +
    // "USERS.DB".
    std::string PrivateDir() const { return home_ / "private/"; }

private:
    // Members are initialised after the AcctstoreTest base, so home_ already holds its path when
    // this one is built from it.
    ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", home_ / "private/"};
};

TEST_F(UsersTest, AddFindReplaceDelete) {
    UserFile users = Open(SMS_USERFILE_READWRITE);
    SmsUserRecord alice = MakeRecord("Alice", "Alice Example");
    std::strcpy(alice.passwordHash, "stored-form");
    // Every field gets a distinct non-default value, including a negative monthly limit, so
    // ExpectSameRecord catches any field that is lost or swapped on the way through the store.
    alice.webLoginDisabled = 1;
    alice.smppLogin = 2;
    alice.smtpLogin = 3;
    alice.receiveMessages = 4;
    alice.adminFlag = SMS_USER_ADMINISTRATOR;
    alice.webOptions = 177;
    std::strcpy(alice.restrictedIPs, "10.0.0.*");
    std::strcpy(alice.forcedSenders, "+4912345");
    std::strcpy(alice.throttleSpeed, "5");
    alice.msgLimitPerDay = 100;
    alice.msgLimitPerMonth = -7;
    ASSERT_EQ(SMSAddUser(users.get(), &alice), 1);

    SmsUserRecord found{};
    // Lookup ignores case: "aLiCe" finds the record stored as "Alice".
    ASSERT_EQ(SMSFindUserRecord(users.get(), "aLiCe", &found), 1);
    ExpectSameRecord(found, alice);

    // A name that differs only in case replaces the existing record instead of adding a second
    // one. The count stays 1, the stored name becomes "ALICE", and fields the replacement left at
    // zero, such as adminFlag, come back as zero rather than being merged.
    SmsUserRecord replacement = MakeRecord("ALICE", "Replaced");
    ASSERT_EQ(SMSAddUser(users.get(), &replacement), 1);
    EXPECT_EQ(SMSGetRecordCount(users.get()), 1u);
    ASSERT_EQ(SMSFindUserRecord(users.get(), "alice", &found), 1);
    EXPECT_STREQ(found.name, "ALICE");
    EXPECT_STREQ(found.fullName, "Replaced");
    EXPECT_EQ(found.adminFlag, 0);

    // Delete also ignores case and returns 0 when nothing matched, so deleting the same name a
    // second time fails.
    EXPECT_EQ(SMSDeleteUser(users.get(), "Alice"), 1);
    EXPECT_EQ(SMSFindUserRecord(users.get(), "alice", &found), 0);
    EXPECT_EQ(SMSDeleteUser(users.get(), "Alice"), 0);
    EXPECT_EQ(SMSGetRecordCount(users.get()), 0u);
    // The store file is created in the private directory with mode 0600, and none appears in the
    // home directory.
    EXPECT_EQ(FileMode(PrivateDir() + "USERS.DB"), 0600);
    EXPECT_FALSE(Exists(home_ / "USERS.DB"));
}

TEST_F(UsersTest, IndexFollowsNameOrderWithoutCase) {
    UserFile users = Open(SMS_USERFILE_READWRITE);
    // Names go in out of order and in mixed case. The expected order Alice, Bob, charlie, dave is
    // not plain byte order, because there every uppercase letter sorts before every lowercase one.
    for (const char* name : {"charlie", "Bob", "dave", "Alice"}) {
        SmsUserRecord record = MakeRecord(name, "");
        ASSERT_EQ(SMSAddUser(users.get(), &record), 1);
    }
    EXPECT_EQ(SMSGetRecordCount(users.get()), 4u);
    const char* const expected[] = {"Alice", "Bob", "charlie", "dave"};
    SmsUserRecord record{};
    // Index i walks the records in case-insensitive name order; index 4, one past the last of
    // four, returns 0.
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_EQ(SMSGetUserRecord(users.get(), i, &record), 1);
        EXPECT_STREQ(record.name, expected[i]);
    }
    EXPECT_EQ(SMSGetUserRecord(users.get(), 4, &record), 0);
}

// Fields a caller filled to the last byte, without a terminator, are taken up to the size a
// terminated field can hold; a record without a name is refused.
TEST_F(UsersTest, UnterminatedFieldsAreCut) {
    UserFile users = Open(SMS_USERFILE_READWRITE);
    SmsUserRecord record{};
    // Each field is filled to its full size with no terminator. For a field of N bytes the store
    // keeps N - 1 characters and puts the terminator in the last byte.
    std::memset(record.name, 'n', sizeof record.name);
    std::memset(record.fullName, 'f', sizeof record.fullName);
    std::memset(record.throttleSpeed, '9', sizeof record.throttleSpeed);
    ASSERT_EQ(SMSAddUser(users.get(), &record), 1);
    // The lookup uses the shortened name, so a hit shows that the name was cut rather than
    // refused.
    const std::string name(sizeof record.name - 1, 'n');
    SmsUserRecord found{};
    ASSERT_EQ(SMSFindUserRecord(users.get(), name.c_str(), &found), 1);
    EXPECT_EQ(std::string(found.name), name);
    EXPECT_EQ(std::string(found.fullName), std::string(sizeof found.fullName - 1, 'f'));
    EXPECT_EQ(std::string(found.throttleSpeed), std::string(sizeof found.throttleSpeed - 1, '9'));

    // A record with an empty name is refused with 0.
    SmsUserRecord nameless = MakeRecord("", "nobody");
    EXPECT_EQ(SMSAddUser(users.get(), &nameless), 0);
}

TEST_F(UsersTest, ReadOnlyHandle) {
    {
        // A read-only open succeeds even before the store exists, and every query on it finds
        // nothing: count 0, and both lookups return 0.
        UserFile missing = Open(SMS_USERFILE_READ);
        SmsUserRecord record{};
        EXPECT_EQ(SMSGetRecordCount(missing.get()), 0u);
        EXPECT_EQ(SMSFindUserRecord(missing.get(), "bob", &record), 0);
        EXPECT_EQ(SMSGetUserRecord(missing.get(), 0, &record), 0);
    }
    EXPECT_FALSE(Exists(PrivateDir() + "USERS.DB")) << "a read open creates nothing";
    {
        // The writer's scope closes it before the reader below opens, so the reader sees bob's
        // record.
        UserFile writer = Open(SMS_USERFILE_READWRITE);
        SmsUserRecord bob = MakeRecord("bob", "Bob");
        ASSERT_EQ(SMSAddUser(writer.get(), &bob), 1);
    }
    UserFile reader = Open(SMS_USERFILE_READ);
    SmsUserRecord record = MakeRecord("eve", "Eve");
    // A read-only handle refuses both add and delete with 0. The lookups after show nothing
    // changed: bob is still found by a different case, and eve was never added.
    EXPECT_EQ(SMSAddUser(reader.get(), &record), 0);
    EXPECT_EQ(SMSDeleteUser(reader.get(), "bob"), 0);
    EXPECT_EQ(SMSFindUserRecord(reader.get(), "BOB", &record), 1);
    EXPECT_STREQ(record.fullName, "Bob");
    EXPECT_EQ(SMSFindUserRecord(reader.get(), "eve", &record), 0);
}

TEST_F(UsersTest, PasswordChecks) {
    SmsUserRecord record = MakeRecord("alice", "");
    ASSERT_EQ(SMSSetUserPassword(&record, "Secret1"), 1);
    // rfind with a start position of 0 matches only at the beginning, so this checks that the
    // stored form starts with the "pbkdf2-sha256$" prefix.
    EXPECT_EQ(std::string(record.passwordHash).rfind("pbkdf2-sha256$", 0), 0u);
    struct Attempt {
        const char* password;
        int matches;
    };
    // The case of ASCII letters does not matter, but any other difference does. A shorter
    // password, a trailing space, an empty string and a null pointer all give 0.
    const Attempt attempts[] = {
        {"Secret1", 1}, {"SECRET1", 1},  {"secret1", 1}, {"Secret2", 0},
        {"Secret", 0},  {"Secret1 ", 0}, {"", 0},        {nullptr, 0},
    };
    for (const Attempt& a : attempts) {
        // Labels each failure with the password tried, using "(null)" because a null char pointer
        // cannot be streamed.
        SCOPED_TRACE(a.password != nullptr ? a.password : "(null)");
        EXPECT_EQ(SMSCheckUserPassword(&record, a.password), a.matches);
    }

    // Only ASCII letters are folded: the upper- and lower-case U-umlaut stay different.
    ASSERT_EQ(SMSSetUserPassword(&record, "\xC3\x9C"), 1);
    EXPECT_EQ(SMSCheckUserPassword(&record, "\xC3\x9C"), 1);
    EXPECT_EQ(SMSCheckUserPassword(&record, "\xC3\xBC"), 0);

    // A fresh salt each time: the same password never gives the same stored form.
    SmsUserRecord other = MakeRecord("bob", "");
    // record is reused here, and setting a password overwrites its previous stored form.
    ASSERT_EQ(SMSSetUserPassword(&record, "same"), 1);
    ASSERT_EQ(SMSSetUserPassword(&other, "same"), 1);
    EXPECT_STRNE(record.passwordHash, other.passwordHash);
}

TEST_F(UsersTest, UnusableHashesMatchNothing) {
    SmsUserRecord good = MakeRecord("alice", "");
    ASSERT_EQ(SMSSetUserPassword(&good, "pw"), 1);
    std::string tampered = good.passwordHash;
    // Flips the last character between '0' and '1'. The format stays well formed and only the
    // final hash digit changes, so only the hash comparison itself can reject it.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    const std::string stored = good.passwordHash;
    // hashHex is the text after the last '$'. Each variant below reuses it, so it differs from a
    // usable form only in the part its case is about.
    const std::string hashHex = stored.substr(stored.rfind('$') + 1);
    // The list holds an empty form, a changed hash, a bare password, another scheme's prefix, zero
    // iterations, a very large iteration count, an empty salt, a salt with a non-hex character, a
    // hash two characters short, and a form with no hash part.
    const std::string unusable[] = {
        "",
        tampered,
        "pw",
        "sha1$100000$00112233$" + hashHex,
        "pbkdf2-sha256$0$00112233$" + hashHex,
        "pbkdf2-sha256$99999999999$00112233$" + hashHex,
        "pbkdf2-sha256$1$$" + hashHex,
        "pbkdf2-sha256$1$0g$" + hashHex,
        "pbkdf2-sha256$1$00112233$" + hashHex.substr(2),
        "pbkdf2-sha256$1$00112233",
    };
    for (const std::string& hash : unusable) {
        SCOPED_TRACE(hash);
        SmsUserRecord record = MakeRecord("alice", "");
        std::strcpy(record.passwordHash, hash.c_str());
        // Each form is tried with both the right password and the empty one, and neither may
        // match.
        EXPECT_EQ(SMSCheckUserPassword(&record, "pw"), 0);
        EXPECT_EQ(SMSCheckUserPassword(&record, ""), 0);
    }
}

TEST_F(UsersTest, StoreNeverHoldsTheClearPassword) {
    const char* password = "Clear-Text-Passw0rd";
    {
        UserFile users = Open(SMS_USERFILE_READWRITE);
        SmsUserRecord record = MakeRecord("alice", "Alice");
        ASSERT_EQ(SMSSetUserPassword(&record, password), 1);
        ASSERT_EQ(SMSAddUser(users.get(), &record), 1);
        SmsUserRecord found{};
        ASSERT_EQ(SMSFindUserRecord(users.get(), "alice", &found), 1);
        // The record read back from the store still checks against the password typed in a
        // different case.
        EXPECT_EQ(SMSCheckUserPassword(&found, "clear-text-passw0rd"), 1);
    }
    int filesSeen = 0;
    // Reads every file in the private directory. ReadFile(...).value_or("") turns an unreadable
    // file into an empty string, which then fails the prefix check. Finding the prefix shows the
    // file is the store, and the count of 1 shows no other file is there.
    for (const auto& entry : std::filesystem::directory_iterator(PrivateDir())) {
        const std::string bytes = ReadFile(entry.path().string()).value_or("");
        ++filesSeen;
        EXPECT_EQ(bytes.find("Clear-Text-Passw0rd"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("clear-text-passw0rd"), std::string::npos) << entry.path();
        EXPECT_NE(bytes.find("pbkdf2-sha256$"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(filesSeen, 1);
}

}  // namespace
}  // namespace msgrelay::testing
