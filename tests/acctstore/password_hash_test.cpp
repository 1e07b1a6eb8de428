// The exported password-hash calls that SMS accounts and MMSC handset users share: case folding
// on request only, buffers that are too small, and which texts count as a stored form.
#include <gtest/gtest.h>

#include <string>

#include "acctstore/acctstore.h"

namespace msgrelay::testing {
namespace {

// Fails the calling test if hashing reports no bytes written, and returns the NUL-terminated form
// written into out.
std::string Hash(const char* password, int foldCase) {
    char out[ACCT_PASSWORD_HASH_SIZE];
    EXPECT_GT(AcctHashPassword(password, foldCase, out, sizeof out), 0) << password;
    return out;
}

// A match needs the same foldCase at check time as at hash time: folding on only one side fails,
// even for the identical password or its upper-case form.
TEST(AcctPasswordHash, FoldingIsChosenByTheCaller) {
    const std::string folded = Hash("Pin-Xy", 1);
    const std::string exact = Hash("Pin-Xy", 0);
    const struct {
        const std::string* stored;
        const char* password;
        int foldCase;
        int matches;
    } cases[] = {
        {&folded, "pin-xY", 1, 1}, {&folded, "Pin-Xy", 1, 1},
        {&folded, "Pin-Xy", 0, 0},  // checked without the folding it was made with
        {&exact, "Pin-Xy", 0, 1},  {&exact, "pin-xy", 0, 0},
        {&exact, "PIN-XY", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AcctCheckPassword(c.stored->c_str(), c.password, c.foldCase), c.matches)
            << *c.stored << " " << c.password << " fold " << c.foldCase;
    }
    // A null stored form or a null password gives 0.
    EXPECT_EQ(AcctCheckPassword(nullptr, "Pin-Xy", 0), 0);
    EXPECT_EQ(AcctCheckPassword(exact.c_str(), nullptr, 0), 0);
}

TEST(AcctPasswordHash, OutputMustHoldTheWholeForm) {
    const std::string stored = Hash("pw", 0);
    char exact[ACCT_PASSWORD_HASH_SIZE];
    ASSERT_GE(sizeof exact, stored.size() + 1);
    char small[ACCT_PASSWORD_HASH_SIZE];
    // The size must count the terminator: with stored.size() bytes the call returns 0 and leaves
    // an empty string instead of a truncated form, while one byte more returns stored.size().
    const unsigned tooSmall = static_cast<unsigned>(stored.size());  // no room for the NUL
    small[0] = 'x';
    EXPECT_EQ(AcctHashPassword("pw", 0, small, tooSmall), 0);
    EXPECT_STREQ(small, "") << "a form cut short would never match";
    EXPECT_EQ(AcctHashPassword("pw", 0, exact, static_cast<unsigned>(stored.size() + 1)),
              static_cast<int>(stored.size()));
    // A null output buffer or a null password returns 0.
    EXPECT_EQ(AcctHashPassword("pw", 0, nullptr, sizeof exact), 0);
    EXPECT_EQ(AcctHashPassword(nullptr, 0, exact, sizeof exact), 0);
}

TEST(AcctPasswordHash, OnlyWellFormedTextIsAStoredForm) {
    const std::string stored = Hash("pw", 0);
    EXPECT_EQ(AcctIsPasswordHash(stored.c_str()), 1);
    // hashHex is the field after the final '$'; each text below rebuilds the form with one flaw:
    // another separator, a trailing '$', a digit dropped from the hash, a negative iteration count
    // or an empty salt.
    const std::string hashHex = stored.substr(stored.rfind('$') + 1);
    const std::string notStored[] = {
        "",
        "pw",
        "pbkdf2-sha256:100000:00112233:" + hashHex,  // another separator
        "pbkdf2-sha256$100000$00112233$" + hashHex + "$",
        "pbkdf2-sha256$100000$00112233$" + hashHex.substr(1),
        "pbkdf2-sha256$-5$00112233$" + hashHex,
        "pbkdf2-sha256$100000$$" + hashHex,
    };
    for (const std::string& text : notStored) {
        EXPECT_EQ(AcctIsPasswordHash(text.c_str()), 0) << text;
    }
    EXPECT_EQ(AcctIsPasswordHash(nullptr), 0);
}

}  // namespace
}  // namespace msgrelay::testing
