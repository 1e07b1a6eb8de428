/*
 * Creates or deletes an account's RECV.FLG so that the file's existence matches whether the
 * account receives messages.
 */
#include "accounts/receive_flag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/directories.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace msgrelay::accounts {

bool WriteReceiveFlag(const std::string& storedName, bool receives) {
    const auto directory = UserDirectory(storedName);
    if (!directory || storedName.empty()) {
        return false;
    }
    const std::string flag = *directory + kReceiveFlagName;
    if (!receives) {
        // A marker that is already absent counts as deleted.
        return unlink(flag.c_str()) == 0 || errno == ENOENT;
    }
    if (platform::PathExists(flag)) {
        return true;
    }
    if (!CreateDirectoryTree(flag)) {
        return false;
    }
    // The descriptor is closed when fd goes out of scope; nothing is written, because only the
    // file's existence matters.
    const platform::UniqueFd fd(
        open(flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, platform::kFileMode));
    return fd.Valid();
}

}  // namespace msgrelay::accounts
