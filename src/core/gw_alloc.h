// The gateway's counted allocator for message buffers and long-lived records.
//
// Every block carries 64 spare zeroed bytes beyond the size asked for, so callers may append a
// terminator or a short suffix to a buffer sized by a text's length. The number of live blocks
// is kept (and traced with Debug2) to find leaks in long-running gateways.
#pragma once

#include <cstddef>

namespace msgrelay {

inline constexpr size_t kGWSpareBytes = 64;

// A zero-filled block of size + 64 bytes, or nullptr.
void* GWmalloc(size_t size);
// Resizes to size + 64 bytes; bytes beyond the old size are zero. nullptr on failure (the old
// block stays valid). A null block behaves as GWmalloc.
void* GWrealloc(void* block, size_t size);
// Frees a block from GWmalloc/GWrealloc. False for a null block (logged as "Error").
bool GWfree(void* block);

// Blocks allocated and not yet freed.
unsigned GWBlockCount();

}  // namespace msgrelay
