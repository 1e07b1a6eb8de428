/*
 * Tests the [ErrorDetail] section kept at the end of a queued message file. FindErrorDetailSection
 * finds the first such header that starts a line, in any case, and MessagePart keeps the bytes
 * before it. FormatErrorDetail writes the count, the time and the escaped "error -- route" text.
 * RecordFailedAttempt rewrites the file through an open descriptor, so the message bytes stay
 * unchanged and one section follows them; it refuses append-mode and read-only descriptors.
 * ReadWholeOpenFile reads from offset 0 and leaves the descriptor's position as it was.
 */
#include "store/retry_error_detail.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#include "support/test_support.h"

namespace msgrelay {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The Data value is already in stored form, so its "\r\n" is the escaped text, not a line break.
constexpr const char* kMessage =
    "[SMS]\r\nSender=+4470000\r\nPhoneNumber=+4471111\r\nData=hello\\r\\nworld\r\n";

// extraFlags lets a test add O_APPEND and check that such a descriptor is refused.
platform::UniqueFd OpenForUpdate(const std::string& path, int extraFlags = 0) {
    return platform::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | extraFlags));
}

// Counts "[ErrorDetail]" anywhere in any case, not only at line starts. That way any leftover of
// an old section is counted too.
size_t CountSections(const std::string& content) {
    size_t count = 0;
    // The ++at steps past the bracket just found, so the search continues after it.
    for (size_t at = 0; (at = content.find('[', at)) != std::string::npos; ++at) {
        if (strncasecmp(content.c_str() + at, "[ErrorDetail]", 13) == 0) {
            ++count;
        }
    }
    return count;
}

// The offset 13 is "[SMS]\n" (6 bytes) plus "Data=x\n" (7), so bare LF and bare CR both count as
// line ends. A header inside a value, one after a leading blank, or a truncated one is not found.
TEST(ErrorDetailSectionTest, FoundOnlyAtTheStartOfALine) {
    struct Case {
        std::string content;
        size_t offset;
    };
    const std::string msg = kMessage;
    const Case cases[] = {
        {msg + "[ErrorDetail]\r\nRetryCount=1\r\n", msg.size()},
        {msg + "[errordetail]\r\n", msg.size()},
        {"[ErrorDetail]\r\n", 0},
        {"[SMS]\nData=x\n[ErrorDetail]\n", 13},
        {"[SMS]\rData=x\r[ErrorDetail]\r", 13},
        {msg + "[ErrorDetail]\r\n[ErrorDetail]\r\n", msg.size()},  // the first one
        {"[SMS]\r\nData=[ErrorDetail]\r\n", std::string::npos},
        {"[SMS]\r\n [ErrorDetail]\r\n", std::string::npos},
        {"[SMS]\r\n[ErrorDetai", std::string::npos},
        {msg, std::string::npos},
        {"", std::string::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindErrorDetailSection(c.content), c.offset) << c.content;
        // When no section is found, MessagePart returns the whole content.
        EXPECT_EQ(MessagePart(c.content),
                  c.offset == std::string::npos ? c.content : c.content.substr(0, c.offset));
    }
}

// The tab is dropped and the line breaks in both the error text and the route are escaped, so the
// section keeps exactly three keys.
TEST(ErrorDetailSectionTest, AnErrorTextCannotAddAKey) {
    // An SMSC's error text comes from outside; a line break in it must not start a new key.
    EXPECT_EQ(FormatErrorDetail(1, {2024, 1, 2, 3, 4, 5}, "bad\r\nRetryCount=0\t", "R\n1"),
              "[ErrorDetail]\r\nRetryCount=1\r\nLastRetryTime=20240102030405\r\n"
              "LastErrorInfo=bad\\r\\nRetryCount=0 -- R\\n1\r\n");
}

TEST(ErrorDetailSectionTest, SectionIsWrittenExactly) {
    // Each part of the time is zero-padded: 23:05:09 on 29 February 2024 becomes 20240229230509.
    EXPECT_EQ(FormatErrorDetail(3, {2024, 2, 29, 23, 5, 9}, "SMPP Error 0x45", "SMPP - hub:2775"),
              "[ErrorDetail]\r\nRetryCount=3\r\nLastRetryTime=20240229230509\r\n"
              "LastErrorInfo=SMPP Error 0x45 -- SMPP - hub:2775\r\n");
}

// The same descriptor is used for both writes. The second text is shorter, so the file must be cut
// to the new end; otherwise bytes of the first section would remain after it.
TEST(RecordFailedAttemptTest, RewritingTwiceLeavesOneSectionAndTheMessageUntouched) {
    TempDir dir;
    const std::string path = dir / "A.req";
    WriteFile(path, kMessage);
    platform::UniqueFd fd = OpenForUpdate(path);
    ASSERT_TRUE(fd.Valid());

    ASSERT_TRUE(RecordFailedAttempt(fd.Get(), 1, "a rather long first error text from the SMSC",
                                    "SMPP - hub:2775", {2024, 12, 31, 23, 59, 59}));
    EXPECT_EQ(ReadFile(path), std::string(kMessage) +
                                  "[ErrorDetail]\r\nRetryCount=1\r\nLastRetryTime=20241231235959"
                                  "\r\nLastErrorInfo=a rather long first error text from the "
                                  "SMSC -- SMPP - hub:2775\r\n");

    // The second section is shorter than the first: nothing of the first may survive after it.
    ASSERT_TRUE(
        RecordFailedAttempt(fd.Get(), 2, "short", "SMPP - hub:2775", {2025, 1, 1, 0, 0, 29}));
    const std::string content = ReadFile(path).value_or("");
    EXPECT_EQ(content, std::string(kMessage) +
                           "[ErrorDetail]\r\nRetryCount=2\r\nLastRetryTime=20250101000029\r\n"
                           "LastErrorInfo=short -- SMPP - hub:2775\r\n");
    // One section in total, counted in any case and at any position.
    EXPECT_EQ(CountSections(content), 1u);
}

// Everything from the first header on is replaced: duplicate sections, a lower-case header and
// unknown keys such as Junk all go. The new section is always written with CRLF, even after a
// message with LF line ends.
TEST(RecordFailedAttemptTest, ExistingSectionsAreReplacedFromTheFirstOne) {
    struct Case {
        const char* why;
        std::string before;  // message bytes to keep
        std::string after;   // old bookkeeping to replace
    };
    const Case cases[] = {
        {"lower-case section with extra keys", kMessage,
         "[errordetail]\r\nRetryCount=7\r\nFirstAttemptTime=20240101000000\r\nJunk=1\r\n"},
        {"two sections left by an older writer", kMessage,
         "[ErrorDetail]\r\nRetryCount=1\r\n[ErrorDetail]\r\nRetryCount=9\r\n"},
        {"LF line ends", "[SMS]\nPhoneNumber=1\n", "[ErrorDetail]\nRetryCount=1\n"},
        {"no section yet", kMessage, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "B.req";
        WriteFile(path, c.before + c.after);
        platform::UniqueFd fd = OpenForUpdate(path);
        ASSERT_TRUE(fd.Valid());
        ASSERT_TRUE(RecordFailedAttempt(fd.Get(), 8, "timeout", "r", {2024, 6, 1, 8, 0, 0}))
            << c.why;
        const std::string content = ReadFile(path).value_or("");
        EXPECT_EQ(content, c.before +
                               "[ErrorDetail]\r\nRetryCount=8\r\nLastRetryTime="
                               "20240601080000\r\nLastErrorInfo=timeout -- r\r\n")
            << c.why;
    }
}

// The unfinished last line "PhoneNumber=1" gets a CRLF, so the header starts a line of its own.
TEST(RecordFailedAttemptTest, LastLineWithoutLineEndGetsOneBeforeTheSection) {
    TempDir dir;
    const std::string path = dir / "C.req";
    WriteFile(path, "[SMS]\r\nPhoneNumber=1");
    platform::UniqueFd fd = OpenForUpdate(path);
    ASSERT_TRUE(RecordFailedAttempt(fd.Get(), 1, "e", "r", {2024, 6, 1, 8, 0, 0}));
    EXPECT_EQ(ReadFile(path),
              "[SMS]\r\nPhoneNumber=1\r\n[ErrorDetail]\r\nRetryCount=1\r\n"
              "LastRetryTime=20240601080000\r\nLastErrorInfo=e -- r\r\n");
}

TEST(RecordFailedAttemptTest, ErrorTextAndRouteCannotAddKeysOrSections) {
    TempDir dir;
    const std::string path = dir / "D.req";
    WriteFile(path, kMessage);
    platform::UniqueFd fd = OpenForUpdate(path);
    ASSERT_TRUE(RecordFailedAttempt(fd.Get(), 4, "bad\r\nRetryCount=0\r\n[SMS]\r\nSMSCRoute=x",
                                    "r\n[ErrorDetail]", {2024, 6, 1, 8, 0, 0}));
    const std::string content = ReadFile(path).value_or("");
    EXPECT_EQ(content, std::string(kMessage) +
                           "[ErrorDetail]\r\nRetryCount=4\r\nLastRetryTime=20240601080000\r\n"
                           "LastErrorInfo=bad\\r\\nRetryCount=0\\r\\n[SMS]\\r\\nSMSCRoute=x -- "
                           "r\\n[ErrorDetail]\r\n");
    // The "[ErrorDetail]" inside the route ends up mid-value after escaping, so the first section
    // found is still the one right after the message.
    EXPECT_EQ(FindErrorDetailSection(content), std::string(kMessage).size());
}

TEST(RecordFailedAttemptTest, AppendModeDescriptorIsRefusedWithoutWriting) {
    TempDir dir;
    const std::string path = dir / "E.req";
    const std::string original = std::string(kMessage) + "[ErrorDetail]\r\nRetryCount=1\r\n";
    WriteFile(path, original);
    // Under POSIX, O_APPEND sends every write to the end of the file, so a rewrite from the
    // section's offset cannot work there. The call returns false and leaves the bytes unchanged,
    // and a read-only descriptor is refused the same way.
    platform::UniqueFd fd = OpenForUpdate(path, O_APPEND);
    EXPECT_FALSE(RecordFailedAttempt(fd.Get(), 2, "e", "r", {2024, 6, 1, 8, 0, 0}));
    EXPECT_EQ(ReadFile(path), original);

    platform::UniqueFd readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(RecordFailedAttempt(readOnly.Get(), 2, "e", "r", {2024, 6, 1, 8, 0, 0}));
    EXPECT_EQ(ReadFile(path), original);
}

TEST(ReadWholeOpenFileTest, ReadsFromTheStartAndKeepsThePosition) {
    TempDir dir;
    const std::string path = dir / "F.req";
    // 20000 bytes plus "end" make the function read more than once.
    const std::string big(20000, 'x');  // several reads
    WriteFile(path, big + "end");
    platform::UniqueFd fd = OpenForUpdate(path);
    // The position is moved to 123 first, to show that reading starts at offset 0 anyway and that
    // 123 is restored afterwards.
    ASSERT_EQ(::lseek(fd.Get(), 123, SEEK_SET), 123);
    EXPECT_EQ(ReadWholeOpenFile(fd.Get()), big + "end");
    EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 123);
    // An invalid descriptor gives an empty optional, not an empty string.
    EXPECT_FALSE(ReadWholeOpenFile(-1).has_value());
}

}  // namespace
}  // namespace msgrelay
