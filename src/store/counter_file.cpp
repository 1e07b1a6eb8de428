/*
 * Opens, reads and writes counter files, always as one whole block at offset 0. OpenCounterFile,
 * LoadCounterBlock and StoreCounterBlock serve writers such as CounterFileHold, while
 * ReadCounterFile serves read-only callers and never creates a file.
 */
#include "store/counter_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/directories.h"
#include "core/file_io.h"
#include "platform/files.h"

namespace msgrelay {

std::string CounterFilePath(const std::string& dir, const std::string& name) {
    // When no entry matches, the exact `name` is used, so a new file takes that spelling.
    if (const auto existing = platform::FindNameNoCase(dir, name)) {
        return dir + *existing;
    }
    return dir + name;
}

platform::UniqueFd OpenCounterFile(const std::string& path) {
    platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, platform::kFileMode));
    // ENOENT here means the directories are missing; they are created and the open is tried once
    // more.
    if (!fd.Valid() && errno == ENOENT) {
        CreateDirectoryTree(path);
        fd.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, platform::kFileMode));
    }
    return fd;
}

bool LoadCounterBlock(int fd, CounterBlock* block) {
    CounterBlockBytes bytes{};
    size_t done = 0;
    const bool ok =
        lseek(fd, 0, SEEK_SET) == 0 && ReadFileWithRetry(fd, bytes.data(), bytes.size(), &done);
    *block = DecodeCounterBlock(bytes.data(), ok ? done : 0);
    // True only when all 1464 bytes arrived.
    return ok && done == kCounterBlockBytes;
}

bool StoreCounterBlock(int fd, const CounterBlock& block, bool sync) {
    const CounterBlockBytes bytes = EncodeCounterBlock(block);
    if (lseek(fd, 0, SEEK_SET) != 0 ||
        !WriteFileWithRetry(fd, bytes.data(), bytes.size(), nullptr)) {
        return false;
    }
    // fdatasync runs only when asked for.
    return !sync || fdatasync(fd) == 0;
}

CounterBlock ReadCounterFile(const std::string& path) {
    CounterBlock block;
    const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Valid()) {
        // The result is ignored: a short or failed read already leaves zeros where data is
        // missing.
        LoadCounterBlock(fd.Get(), &block);
    }
    return block;
}

}  // namespace msgrelay
