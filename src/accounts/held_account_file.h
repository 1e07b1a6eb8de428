// An account file kept open between uses by the per-account cache, with the flush rule that
// bounds how long a busy account keeps it.
//
// The cache changes its copy of the file's content and marks it dirty; the flush thread writes
// it twice a second. A file is closed (and so released to other gateways sharing the data
// volume) after a flush pass that had nothing to write, or after its 9th consecutive write
// (4th on a network share): a busy account keeps its file through at most eight flushes, about
// four seconds, before another gateway gets its turn.
//
// Not synchronised: the owner guards it with the lock of the state it belongs to.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

namespace msgrelay::accounts {

class HeldAccountFile {
public:
    static constexpr uint32_t kMaxConsecutiveWrites = 9;
    static constexpr uint32_t kMaxConsecutiveWritesOnShare = 4;

    bool IsOpen() const { return file_.Valid(); }
    // True when the open file is the one at `path`.
    bool Holds(const std::string& path) const { return IsOpen() && file_.Path() == path; }
    const std::string& Path() const { return file_.Path(); }
    int Fd() const { return file_.Fd(); }

    // Takes over a freshly opened file: clean, no writes counted.
    void Adopt(platform::FileClaim claim);

    void MarkDirty() { dirty_ = true; }
    bool Dirty() const { return dirty_; }

    // Writes `content` at offset 0 when open and dirty, and clears dirty on success. False when
    // a write failed (the content stays dirty).
    bool WriteIfDirty(std::span<const unsigned char> content);

    // One pass of the flush thread: WriteIfDirty, then the close rule above. A failed write
    // keeps the file open and dirty, so the change is not lost; the next pass tries again.
    void FlushPass(std::span<const unsigned char> content);

    // Closes without writing.
    void Close();

    uint32_t ConsecutiveWrites() const { return writes_; }

private:
    platform::FileClaim file_;
    bool dirty_ = false;
    uint32_t writes_ = 0;  // consecutive flush passes that wrote the file
};

}  // namespace msgrelay::accounts
