// Whole-file operations: creation that is complete or absent, replacement readers never see
// half-done, moves that never replace, directories and time stamps.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace msgrelay::platform {
namespace {

using msgrelay::testing::Exists;
using msgrelay::testing::FileMode;
using msgrelay::testing::ReadFile;
using msgrelay::testing::TempDir;
using msgrelay::testing::WriteFile;

// umask is process-wide, so while one of these is alive, files created by any thread get the
// changed mask. The previous mask is put back when the object is destroyed.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }

private:
    mode_t saved_;
};

// Every entry of `dir`, hidden ones included, sorted.
std::vector<std::string> RawEntries(const std::string& dir) {
    std::vector<std::string> names;
    // directory_iterator leaves out "." and ".." but includes hidden names, so any leftover
    // temporary shows up here.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Content whose every byte depends on `seed`, so a mix of two versions is visible.
std::string Filler(size_t size, char seed) {
    return std::string(size, seed);
}

TEST(CreateFileAtomically, WritesWholeContentWithExactModeAndLeavesNoTemporary) {
    struct Case {
        mode_t mode;
        mode_t umask;
        bool durable;
    };
    // The gateway runs with umask 027; the mode asked for is what the file gets either way.
    const Case cases[] = {
        {kFileMode, 027, false},
        {kFileMode, 027, true},
        {kPrivateFileMode, 027, false},
        {kFileMode, 0, false},
    };
    TempDir dir;
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Each case creates its file under its own umask, and the umask is restored at the end of
        // the iteration.
        ScopedUmask mask(cases[i].umask);
        const std::string name = "msg-" + std::to_string(i) + ".req";
        // The 1 MiB body of one letter, followed by NUL, CR and LF bytes, checks that large binary
        // content is stored byte for byte.
        std::string content = Filler(1 << 20, static_cast<char>('a' + i));
        content += std::string("\0\r\n", 3);
        ASSERT_EQ(CreateFileAtomically(dir.Path(), name, content, cases[i].mode, cases[i].durable),
                  0);
        EXPECT_EQ(ReadFile(dir / name), content);
        // The mode must be the one asked for whatever the umask. For example, kFileMode gives the
        // same mode under umask 0 as under umask 027.
        EXPECT_EQ(FileMode(dir / name), static_cast<int>(cases[i].mode));
        expected.push_back(name);
    }
    // The names are created in sorted order ("msg-0.req" up to "msg-3.req"), so an exact match
    // also proves no temporary file remains.
    EXPECT_EQ(RawEntries(dir.Path()), expected);
}

TEST(CreateFileAtomically, DirectoryWithoutTrailingSlashWorksToo) {
    TempDir dir;
    std::string plain = dir.Path();
    // This drops the trailing slash of the temporary directory path, to test the plain form.
    plain.pop_back();
    ASSERT_EQ(CreateFileAtomically(plain, "a.req", "x"), 0);
    EXPECT_EQ(ReadFile(dir / "a.req"), "x");
}

TEST(CreateFileAtomically, RefusesExistingNameAndKeepsTheOldFile) {
    TempDir dir;
    WriteFile(dir / "x.req", "old");
    // EEXIST comes back even for a durable write, and neither the old content nor the listing
    // changes.
    EXPECT_EQ(CreateFileAtomically(dir.Path(), "x.req", "new", kFileMode, true), EEXIST);
    EXPECT_EQ(ReadFile(dir / "x.req"), "old");
    EXPECT_EQ(RawEntries(dir.Path()), std::vector<std::string>{"x.req"});
}

TEST(CreateFileAtomically, ReportsErrorsWithoutLeavingFiles) {
    TempDir dir;
    EXPECT_EQ(CreateFileAtomically(dir / "missing/", "a.req", "x"), ENOENT);
    EXPECT_EQ(CreateFileAtomically(dir.Path(), "", "x"), EINVAL);
    // A name with a slash in it is rejected with EINVAL rather than creating the file in a
    // subdirectory.
    EXPECT_EQ(CreateFileAtomically(dir.Path(), "sub/a.req", "x"), EINVAL);
    // A name at the length limit still gets a temporary name the file system accepts.
    const std::string longName(NAME_MAX, 'n');
    EXPECT_EQ(CreateFileAtomically(dir.Path(), longName, "x"), 0);
    // Only the long name remains, so its temporary was both accepted and removed.
    EXPECT_EQ(RawEntries(dir.Path()), std::vector<std::string>{longName});
}

// 120 files of 256 KiB are written while the main thread keeps listing and reading. Every listed
// name must already have its full size, showing that a file appears under its final name only once
// it is complete.
TEST(CreateFileAtomically, ConcurrentScanSeesOnlyCompleteFiles) {
    TempDir dir;
    constexpr int kFiles = 120;
    constexpr size_t kSize = 256 * 1024;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            snprintf(name, sizeof name, "%04d.req", i);
            EXPECT_EQ(CreateFileAtomically(dir.Path(), name, Filler(kSize, 'q')), 0);
        }
        done = true;
    });
    size_t filesRead = 0;
    while (!done) {
        for (const std::string& name : ListDirectory(dir.Path(), "*")) {
            // Listing leaves out hidden names, so a writer's temporary must never be returned.
            ASSERT_NE(name[0], '.');
            const std::optional<std::string> content = ReadWholeFile(dir / name);
            ASSERT_TRUE(content.has_value()) << name;
            ASSERT_EQ(content->size(), kSize) << name;
            ++filesRead;
        }
    }
    writer.join();
    EXPECT_EQ(ListDirectory(dir.Path(), "*").size(), static_cast<size_t>(kFiles));
    // RawEntries counts hidden names too, so equal counts mean no temporaries are left once
    // writing ends.
    EXPECT_EQ(RawEntries(dir.Path()).size(), static_cast<size_t>(kFiles));
    // This records how many reads overlapped the writes, which shows how much racing the run
    // actually got.
    RecordProperty("files_read_during_writes", static_cast<int>(filesRead));
}

TEST(ReplaceFileAtomically, CreatesAndReplacesWithMode) {
    TempDir dir;
    ScopedUmask mask(027);
    // The mode passed in decides the file's mode on every replacement: 0600 first, then 0640,
    // under umask 027.
    ASSERT_EQ(ReplaceFileAtomically(dir / "SMSGW.INI", "first", kPrivateFileMode), 0);
    EXPECT_EQ(ReadFile(dir / "SMSGW.INI"), "first");
    EXPECT_EQ(FileMode(dir / "SMSGW.INI"), 0600);
    ASSERT_EQ(ReplaceFileAtomically(dir / "SMSGW.INI", "second", kFileMode), 0);
    EXPECT_EQ(ReadFile(dir / "SMSGW.INI"), "second");
    EXPECT_EQ(FileMode(dir / "SMSGW.INI"), 0640);
    EXPECT_EQ(RawEntries(dir.Path()), std::vector<std::string>{"SMSGW.INI"});
    // A path whose directory does not exist gives ENOENT.
    EXPECT_EQ(ReplaceFileAtomically(dir / "missing/x", "x"), ENOENT);
}

TEST(ReplaceFileAtomically, ReadersSeeOldOrNewNeverAMix) {
    TempDir dir;
    const std::string path = dir / "stats.dat";
    // The two versions differ in both size and letter, so a torn read shows up as a wrong size or
    // mixed bytes.
    const std::string versionA = Filler(300 * 1024, 'a');
    const std::string versionB = Filler(100 * 1024, 'b');
    ASSERT_EQ(ReplaceFileAtomically(path, versionA), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(ReplaceFileAtomically(path, i % 2 == 0 ? versionB : versionA), 0);
        }
        done = true;
    });
    while (!done) {
        const std::optional<std::string> content = ReadWholeFile(path);
        // The file must also never be missing while it is being replaced.
        ASSERT_TRUE(content.has_value());
        ASSERT_TRUE(*content == versionA || *content == versionB) << "size " << content->size();
    }
    writer.join();
}

TEST(MoveFileNoReplace, MovesWithinAFileSystemAndNeverReplaces) {
    TempDir dir;
    WriteFile(dir / "a.req", "A");
    WriteFile(dir / "b.req", "B");
    EXPECT_EQ(MoveFileNoReplace(dir / "a.req", dir / "c.req"), 0);
    EXPECT_FALSE(Exists(dir / "a.req"));
    EXPECT_EQ(ReadFile(dir / "c.req"), "A");

    // An existing target gives EEXIST and leaves both files as they were.
    EXPECT_EQ(MoveFileNoReplace(dir / "b.req", dir / "c.req"), EEXIST);
    EXPECT_EQ(ReadFile(dir / "b.req"), "B");
    EXPECT_EQ(ReadFile(dir / "c.req"), "A");

    EXPECT_EQ(MoveFileNoReplace(dir / "none.req", dir / "d.req"), ENOENT);
    EXPECT_FALSE(Exists(dir / "d.req"));
}

// /dev/shm is a tmpfs, normally another file system than the temporary directory: the move
// then takes the copy path.
TEST(MoveFileNoReplace, CopiesAcrossFileSystems) {
    TempDir dir;
    struct stat shm {};
    struct stat tmp {};
    if (stat("/dev/shm", &shm) != 0 || stat(dir.Path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // The process id in the name keeps parallel runs from colliding in the shared /dev/shm.
    const std::string source = "/dev/shm/msgrelay-move-" + std::to_string(getpid());
    const std::string content = Filler(200 * 1024, 'm');
    WriteFile(source, content);
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);

    EXPECT_EQ(MoveFileNoReplace(source, dir / "moved.req"), 0);
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadFile(dir / "moved.req"), content);
    // The copy path keeps the source file's 0640 mode.
    EXPECT_EQ(FileMode(dir / "moved.req"), 0640);

    WriteFile(source, "other");
    // On the copy path too, an existing target gives EEXIST, and neither file changes.
    EXPECT_EQ(MoveFileNoReplace(source, dir / "moved.req"), EEXIST);
    EXPECT_EQ(ReadFile(dir / "moved.req"), content);
    EXPECT_EQ(ReadFile(source), "other");
    EXPECT_EQ(RawEntries(dir.Path()), std::vector<std::string>{"moved.req"});
    // The source lies outside the temporary directory, so it is removed here.
    unlink(source.c_str());
}

TEST(ReadWholeFile, ReadsBinaryContentAndFailsOnMissingOrDirectory) {
    TempDir dir;
    // NUL, CR and LF bytes followed by 70000 more check that reading is binary and not limited to
    // one small buffer.
    const std::string content = std::string("a\0b\r\n", 5) + Filler(70000, 'z');
    WriteFile(dir / "bin", content);
    EXPECT_EQ(ReadWholeFile(dir / "bin"), content);
    WriteFile(dir / "empty", "");
    EXPECT_EQ(ReadWholeFile(dir / "empty"), "");
    EXPECT_EQ(ReadWholeFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(ReadWholeFile(dir.Path()), std::nullopt);
}

TEST(CreateDirectories, CreatesEveryMissingLevelWithDirectoryMode) {
    TempDir dir;
    // With umask 0, each level's 0750 mode must come from CreateDirectories itself.
    ScopedUmask mask(0);
    EXPECT_TRUE(CreateDirectories(dir / "Q/SMS-IN/deep/"));
    for (const char* level : {"Q", "Q/SMS-IN", "Q/SMS-IN/deep"}) {
        EXPECT_TRUE(IsDirectory(dir / level)) << level;
        EXPECT_EQ(FileMode(dir / level), 0750) << level;
    }
    // Existing directories and a doubled slash still count as success.
    EXPECT_TRUE(CreateDirectories(dir / "Q//SMS-IN"));  // existing, doubled slash
    WriteFile(dir / "file", "x");
    // A regular file in the path, or at the path itself, makes CreateDirectories fail, and so does
    // an empty path.
    EXPECT_FALSE(CreateDirectories(dir / "file/sub"));
    EXPECT_FALSE(CreateDirectories(dir / "file"));
    EXPECT_FALSE(CreateDirectories(""));
    EXPECT_TRUE(PathExists(dir / "file"));
    EXPECT_FALSE(IsDirectory(dir / "file"));
    EXPECT_FALSE(PathExists(dir / "none"));
}

TEST(FileTimes, CreationTimeIgnoresLaterModificationWhereRecorded) {
    TempDir dir;
    const std::string path = dir / "old.req";
    const int64_t before = time(nullptr);
    WriteFile(path, "x");
    const int64_t after = time(nullptr);
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01 00:00:00 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    EXPECT_EQ(FileModificationTime(path), 978307200);
    struct statx stx {};
    // statx shows whether this file system records a birth time at all, which decides what
    // FileCreationTime must return.
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx), 0);
    const std::optional<int64_t> created = FileCreationTime(path);
    ASSERT_TRUE(created.has_value());
    // When a birth time is recorded, it must fall within the write and ignore the backdated times.
    // Otherwise FileCreationTime is expected to return the modification time.
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        // File systems keep coarse time stamps: allow the second before.
        EXPECT_GE(*created, before - 1);
        EXPECT_LE(*created, after);
    } else {
        EXPECT_EQ(*created, 978307200);
    }
    EXPECT_EQ(FileCreationTime(dir / "missing"), std::nullopt);
    EXPECT_EQ(FileModificationTime(dir / "missing"), std::nullopt);
}

TEST(WriterTemps, TheWritersNamingIsRecognisedAndNothingElse) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".M0000001.in.0123456789abcdef.tmp", true},
        {".x.0000000000000000.tmp", true},
        {"..0123456789abcdef.tmp", false},                // no name before the tag
        {".M0000001.in.0123456789ABCDEF.tmp", false},     // the writer's tag is lower case
        {".M0000001.in.0123456789abcde.tmp", false},      // 15 digits
        {".M0000001.in-0123456789abcdef.tmp", false},     // no dot before the tag
        {"M0000001.in.0123456789abcdef.tmp", false},      // not hidden
        {".M0000001.in.0123456789abcdef.tmp.x", false},
        {".SMSGW.INI.new", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWriterTempName(c.name), c.ours) << c.name;
    }
    // And what the writers really leave for an instant is such a name.
    TempDir dir;
    std::atomic<bool> stop{false};
    std::atomic<bool> seen{false};
    // While the writer runs, every hidden entry that appears must carry a name IsWriterTempName
    // accepts.
    std::thread watcher([&] {
        while (!stop.load()) {
            for (const std::string& name : RawEntries(dir.Path())) {
                if (name.front() == '.') {
                    EXPECT_TRUE(IsWriterTempName(name)) << name;
                    seen = true;
                }
            }
        }
    });
    // Replacing stops as soon as the watcher has caught a temporary, or after 2000 tries.
    for (int i = 0; i < 2000 && !seen.load(); ++i) {
        ASSERT_EQ(ReplaceFileAtomically(dir / "M0000001.in", Filler(4096, 'a')), 0);
    }
    stop = true;
    watcher.join();
}

// Only a temporary nobody holds, written before the given time, in the tree itself (links are
// not followed) and named as the writers name them, is deleted.
TEST(WriterTemps, OnlyUnheldTemporariesWrittenBeforeTheLimitAreRemoved) {
    TempDir dir;
    TempDir outside;
    const std::string stale = dir / "SMS-IN/sub/.M0000001.in.0123456789abcdef.tmp";
    const std::string held = dir / "Q/.M0000002.req.0123456789abcdef.tmp";
    const std::string fresh = dir / "Q/.M0000003.req.0123456789abcdef.tmp";
    const std::string notOurs = dir / "Q/.M0000004.req.tmp";
    const std::string beyondLink = outside / ".M0000005.req.0123456789abcdef.tmp";
    for (const std::string& path : {stale, held, fresh, notOurs, beyondLink}) {
        WriteFile(path, "");
    }
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir / "Q/linked").c_str()), 0);
    // The limit lies 5 s in the past, in nanoseconds. The files backdated by 60 s are older than
    // it; fresh, written just now, is newer.
    const int64_t limitNs = (int64_t{time(nullptr)} - 5) * 1000000000;
    const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    for (const std::string& path : {stale, held, notOurs, beyondLink}) {
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    // An exclusive flock on the temporary stands in for a live writer, and RemoveStaleWriterTemps
    // must skip a file held this way.
    UniqueFd writer(open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(writer.Get(), LOCK_EX), 0);

    // Only the unheld, old, writer-named file inside the tree is deleted, and its path is
    // returned. The file reached through the link survives.
    EXPECT_EQ(RemoveStaleWriterTemps(dir.Path(), limitNs), std::vector<std::string>{stale});
    EXPECT_FALSE(Exists(stale));
    for (const std::string& path : {held, fresh, notOurs, beyondLink}) {
        EXPECT_TRUE(Exists(path)) << path;
    }
    // Once its writer is gone, the held one is stale too.
    writer.Reset();
    EXPECT_EQ(RemoveStaleWriterTemps(dir.Path(), limitNs), std::vector<std::string>{held});
    // The process start time must not be later than one second from now.
    EXPECT_LT(ProcessStartNs(), (int64_t{time(nullptr)} + 1) * 1000000000);
}

}  // namespace
}  // namespace msgrelay::platform
