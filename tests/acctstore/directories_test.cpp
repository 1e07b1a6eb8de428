// Data directories from the environment: defaults, overrides, relative paths, creation, and
// buffers too small for the path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore_fixture.h"

namespace msgrelay::testing {
namespace {

using DirectoryCall = unsigned (*)(char*, unsigned);

// Runs one directory call with a 4096-byte buffer and checks that the returned length equals the
// length of the NUL-terminated text, so every test that uses it also checks the length result.
std::string Call(DirectoryCall call) {
    char buffer[4096];
    const unsigned length = call(buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
}

class DirectoriesTest : public AcctstoreTest {
protected:
    // With a mask of 027, the 0750 mode the tests expect is full permissions less group write and
    // all other access; TearDown puts the previous mask back.
    void SetUp() override { oldMask_ = umask(027); }
    void TearDown() override { umask(oldMask_); }

private:
    mode_t oldMask_ = 0;
};

TEST_F(DirectoriesTest, AllDefaultToTheHomeDirectoryAndAreCreated) {
    // The path does not exist yet, so the first call must create it.
    const std::string home = home_ / "data";  // not there yet
    ScopedEnv homeEnv("MSGRELAY_HOME", home);
    // The fixture clears the three override variables, so all five calls fall back to
    // MSGRELAY_HOME with a trailing slash.
    const DirectoryCall calls[] = {GetProgramDataDirectory, GetPrivateDataDirectory,
                                   GetLogDirectory, GetDebugLogDirectory, GetMMSCLogDirectory};
    for (DirectoryCall call : calls) {
        EXPECT_EQ(Call(call), home + "/");
    }
    EXPECT_EQ(FileMode(home), 0750);
}

TEST_F(DirectoriesTest, EachVariableMovesItsDirectory) {
    struct Override {
        const char* variable;
        DirectoryCall call;
    };
    // MSGRELAY_LOG_DIR appears twice because it moves both the log and the MMSC log directory.
    const Override overrides[] = {
        {"MSGRELAY_PRIVATE_DIR", GetPrivateDataDirectory},
        {"MSGRELAY_LOG_DIR", GetLogDirectory},
        {"MSGRELAY_LOG_DIR", GetMMSCLogDirectory},
        {"MSGRELAY_DEBUG_LOG_DIR", GetDebugLogDirectory},
    };
    for (const Override& o : overrides) {
        SCOPED_TRACE(o.variable);
        // The nested path, ending in a slash, checks that missing parents are created and that the
        // result is returned as the variable gives it.
        const std::string dir = home_ / (std::string(o.variable) + "/nested/");
        ScopedEnv env(o.variable, dir);
        EXPECT_EQ(Call(o.call), dir);
        EXPECT_EQ(FileMode(dir), 0750);
        EXPECT_EQ(Call(GetProgramDataDirectory), home_.Path());
    }
    // Without the variables all of them are the program-data directory again.
    EXPECT_EQ(Call(GetPrivateDataDirectory), home_.Path());
    EXPECT_EQ(Call(GetDebugLogDirectory), home_.Path());
}

// Relative paths are taken against the working directory (this test never changes it).
TEST_F(DirectoriesTest, RelativeHomeIsUnderTheWorkingDirectory) {
    const std::string name = "acctstore-relative-" + std::to_string(getpid());
    ScopedEnv homeEnv("MSGRELAY_HOME", name);
    const std::string expected = std::filesystem::current_path().string() + "/" + name + "/";
    EXPECT_EQ(Call(GetProgramDataDirectory), expected);
    EXPECT_TRUE(Exists(expected));
    // The relative directory lies outside the temporary home, so the test removes it itself.
    std::filesystem::remove_all(expected);
}

TEST_F(DirectoriesTest, TooSmallBufferGivesZeroAndEmptyText) {
    const std::string home = Call(GetProgramDataDirectory);
    const unsigned length = static_cast<unsigned>(home.size());
    char buffer[4096];
    buffer[0] = 'Z';
    // A buffer exactly the text's length leaves no room for the NUL: for a seven-character path,
    // size 7 gives 0 with the buffer emptied and size 8 gives 7.
    EXPECT_EQ(GetProgramDataDirectory(buffer, length), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetProgramDataDirectory(buffer, length + 1), length);
    EXPECT_EQ(std::string(buffer), home);
    EXPECT_EQ(GetProgramDataDirectory(buffer, 0), 0u);
}

TEST_F(DirectoriesTest, ProgramDirectoryHoldsTheRunningExecutable) {
    const std::string dir = Call(GetRealProgramDirectory);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // acctstore_tests is the name of this test program, so it must sit in the returned directory.
    EXPECT_TRUE(Exists(dir + "acctstore_tests"));
}

}  // namespace
}  // namespace msgrelay::testing
