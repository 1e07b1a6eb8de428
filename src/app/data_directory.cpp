/*
 * Checks each data directory before start-up goes on: it must exist or be creatable, be a
 * directory, belong to the effective user and accept a new file. The first test that fails gives
 * the reason text.
 */
#include "app/data_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/directories.h"

namespace msgrelay::app {
namespace {

std::string Reason(int error) {
    if (error == ENOTDIR) {
        return "a part of the path is not a directory";
    }
    return strerror(error);
}

// mkdir -p, keeping the errno of the level that failed.
int CreateLevels(const std::string& dir) {
    // The search starts at index 1 so a leading slash is not a level of its own. For
    // "/var/lib/msgrelay/" the levels are "/var", "/var/lib" and "/var/lib/msgrelay", then the
    // full path, whose mkdir gives EEXIST and passes.
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const std::string level = dir.substr(0, slash);
        // EEXIST passes even when the level is a file. The next level's mkdir then fails with
        // ENOTDIR, which Reason turns into the path-part message.
        if (mkdir(level.c_str(), 0750) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

}  // namespace

std::optional<std::string> DataDirectoryProblem(const std::string& dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return Reason(errno);
        }
        if (const int error = CreateLevels(dir); error != 0) {
            return "cannot be created: " + Reason(error);
        }
        if (stat(dir.c_str(), &info) != 0) {
            return Reason(errno);
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        return "not a directory";
    }
    if (info.st_uid != geteuid()) {
        return "owned by uid " + std::to_string(info.st_uid) + ", not by the gateway's account (uid " +
               std::to_string(geteuid()) + ")";
    }
    const std::string probe =
        (dir.back() == '/' ? dir : dir + "/") + ".msgrelay-write-test-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "not writable: " + Reason(errno);
    }
    close(fd);
    unlink(probe.c_str());
    return std::nullopt;
}

bool DataDirectoriesUsable() {
    const std::string dirs[] = {ProgramDataDirectory(), PrivateDataDirectory(), LogDirectory(),
                                DebugLogDirectory()};
    for (size_t i = 0; i < std::size(dirs); ++i) {
        // Only entries equal to the program-data directory are skipped, because it was tested
        // first.
        if (i > 0 && dirs[i] == dirs[0]) {
            continue;
        }
        if (const auto problem = DataDirectoryProblem(dirs[i])) {
            fprintf(stderr, "msgrelay: cannot use the data directory %s: %s\n", dirs[i].c_str(),
                    problem->c_str());
            return false;
        }
    }
    return true;
}

}  // namespace msgrelay::app
