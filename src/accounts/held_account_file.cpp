/*
 * Implements the held file's write and close rule. WriteIfDirty writes the cached content only
 * when there is a change. FlushPass counts successful writes and closes the file after a pass with
 * nothing to write, or when the count reaches the limit for its kind of path.
 */
#include "accounts/held_account_file.h"

#include <cerrno>

#include "accounts/account_files.h"
#include "core/debug_log.h"

namespace msgrelay::accounts {

void HeldAccountFile::Adopt(platform::FileClaim claim) {
    file_ = std::move(claim);
    dirty_ = false;
    writes_ = 0;
}

bool HeldAccountFile::WriteIfDirty(std::span<const unsigned char> content) {
    if (!IsOpen() || !dirty_) {
        return true;
    }
    if (!WriteAccountFile(file_.Fd(), content.data(), content.size())) {
        DebugLogF("FlushUserFiles", "Error %d writing %s", errno, file_.Path().c_str());
        return false;
    }
    dirty_ = false;
    return true;
}

void HeldAccountFile::FlushPass(std::span<const unsigned char> content) {
    if (!IsOpen()) {
        return;
    }
    bool wrote = false;
    if (dirty_) {
        if (!WriteIfDirty(content)) {
            return;
        }
        wrote = true;
        ++writes_;
    }
    const uint32_t limit =
        IsNetworkSharePath(file_.Path()) ? kMaxConsecutiveWritesOnShare : kMaxConsecutiveWrites;
    if (!wrote || writes_ >= limit) {
        Close();
    }
}

void HeldAccountFile::Close() {
    // Any unwritten change is dropped along with the dirty flag.
    file_.Release();
    dirty_ = false;
    writes_ = 0;
}

}  // namespace msgrelay::accounts
