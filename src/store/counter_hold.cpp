/*
 * CounterFileHold keeps one counter file open and its block in memory, plus a shared mapping of
 * the file when that can be set up. Each Change then writes its slot straight into the mapping.
 * Without a mapping, changes only mark the hold dirty and Flush rewrites the whole block. Close
 * flushes, unmaps and closes. Moves carry the descriptor, mapping and dirty flag across, leaving
 * the source nothing to flush or unmap.
 */
#include "store/counter_hold.h"

#include <sys/mman.h>

#include <utility>

#include "store/counter_file.h"

namespace msgrelay {

CounterFileHold::CounterFileHold(CounterFileHold&& other) noexcept
    : fd_(std::move(other.fd_)),
      map_(std::exchange(other.map_, nullptr)),
      block_(other.block_),
      dirty_(std::exchange(other.dirty_, false)) {}

CounterFileHold& CounterFileHold::operator=(CounterFileHold&& other) noexcept {
    if (this != &other) {
        // This hold's own mapping and pending changes are flushed and released before it takes
        // over the other's.
        Close();
        fd_ = std::move(other.fd_);
        map_ = std::exchange(other.map_, nullptr);
        block_ = other.block_;
        dirty_ = std::exchange(other.dirty_, false);
    }
    return *this;
}

CounterFileHold CounterFileHold::Open(const std::string& path, ShortFile shortFile) {
    CounterFileHold hold;
    hold.fd_ = OpenCounterFile(path);
    if (!hold.fd_.Valid()) {
        return hold;
    }
    const bool whole = LoadCounterBlock(hold.fd_.Get(), &hold.block_);
    // With kReset a short file's partial slots are dropped; otherwise they are kept, with zeros
    // after them.
    if (!whole && shortFile == ShortFile::kReset) {
        hold.block_ = {};
    }
    // Written back whole before it is mapped: the mapping then lies on blocks the file system
    // has given the file, so a count never meets a full disk (a sparse or short file would
    // fault there).
    if (!StoreCounterBlock(hold.fd_.Get(), hold.block_,
                           /*sync=*/!whole && shortFile == ShortFile::kReset)) {
        // No mapping is made after a failed write, so every change stays on the dirty path.
        hold.dirty_ = true;  // kept in memory; the next flush tries again
        return hold;
    }
    void* map =
        mmap(nullptr, kCounterBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED, hold.fd_.Get(), 0);
    // A failed mmap leaves map_ null, and changes then go through dirty_ and Flush.
    if (map != MAP_FAILED) {
        hold.map_ = static_cast<unsigned char*>(map);
    }
    return hold;
}

void CounterFileHold::Change(unsigned index, uint32_t n, bool add) {
    if (index >= kCounterDays) {
        return;
    }
    if (add) {
        block_.Add(index, n);
    } else {
        block_.Subtract(index, n);
    }
    if (map_ == nullptr) {
        dirty_ = true;
        return;
    }
    // The slot is written in the same little-endian layout as EncodeCounterBlock; the shared
    // mapping carries it to the file without an explicit write.
    const uint32_t v = block_.slots[index];
    unsigned char* slot = map_ + index * 4;
    slot[0] = static_cast<unsigned char>(v);
    slot[1] = static_cast<unsigned char>(v >> 8);
    slot[2] = static_cast<unsigned char>(v >> 16);
    slot[3] = static_cast<unsigned char>(v >> 24);
}

bool CounterFileHold::Flush() {
    // With a mapping there is nothing to write; without a descriptor nothing can be written.
    if (map_ != nullptr || !dirty_ || !fd_.Valid()) {
        return true;
    }
    dirty_ = !StoreCounterBlock(fd_.Get(), block_);
    return !dirty_;
}

void CounterFileHold::Close() {
    Flush();
    if (map_ != nullptr) {
        munmap(map_, kCounterBlockBytes);
        map_ = nullptr;
    }
    fd_.Reset();
    // The flag is cleared even when the last flush failed, so unsaved changes are dropped at
    // close.
    dirty_ = false;
}

}  // namespace msgrelay
