/*
 * Wraps calloc, realloc and free with a hidden header that stores each block's usable size, and
 * keeps a process-wide count of live blocks. GWmalloc and GWfree change the count. GWrealloc
 * leaves the count unchanged because the block remains one block.
 */
#include "core/gw_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"

namespace msgrelay {
namespace {

// Each block starts with a header holding its usable size, so GWrealloc knows which bytes are
// new. The header keeps the block aligned for any type.
struct alignas(std::max_align_t) BlockHeader {
    size_t usable;
};

std::atomic<unsigned> gBlocks{0};

void TraceCount() {
    if (DebugTraceEnabled()) {
        DebugLogF("GWmalloc", "Memory blocks = %u", gBlocks.load());
    }
}

BlockHeader* HeaderOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

}  // namespace

void* GWmalloc(size_t size) {
    // Prevents the size sum from wrapping around before it is passed to calloc.
    if (size > SIZE_MAX - kGWSpareBytes - sizeof(BlockHeader)) {
        return nullptr;
    }
    // Asking for 10 bytes gives 74 usable bytes, all zeroed by calloc, placed behind the header.
    const size_t usable = size + kGWSpareBytes;
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + usable));
    if (header == nullptr) {
        return nullptr;
    }
    header->usable = usable;
    gBlocks.fetch_add(1);
    TraceCount();
    return header + 1;
}

void* GWrealloc(void* block, size_t size) {
    if (block == nullptr) {
        return GWmalloc(size);
    }
    if (size > SIZE_MAX - kGWSpareBytes - sizeof(BlockHeader)) {
        return nullptr;
    }
    const size_t usable = size + kGWSpareBytes;
    // Read before realloc, because realloc may move the block and free the old header.
    const size_t oldUsable = HeaderOf(block)->usable;
    auto* header =
        static_cast<BlockHeader*>(std::realloc(HeaderOf(block), sizeof(BlockHeader) + usable));
    if (header == nullptr) {
        return nullptr;
    }
    // realloc does not zero new bytes, so only the grown range beyond the old usable size is
    // cleared.
    if (usable > oldUsable) {
        std::memset(reinterpret_cast<char*>(header + 1) + oldUsable, 0, usable - oldUsable);
    }
    header->usable = usable;
    return header + 1;
}

bool GWfree(void* block) {
    if (block == nullptr) {
        DebugLog("GWfree", "Error");
        return false;
    }
    std::free(HeaderOf(block));
    unsigned count = gBlocks.load();
    // Lowers the count without letting it wrap below zero if frees outnumber allocations.
    while (count != 0 && !gBlocks.compare_exchange_weak(count, count - 1)) {
    }
    if (DebugTraceEnabled()) {
        DebugLogF("GWfree", "Memory blocks = %u", gBlocks.load());
    }
    return true;
}

unsigned GWBlockCount() {
    return gBlocks.load();
}

}  // namespace msgrelay
