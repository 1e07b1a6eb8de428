// A counter file held open by its writer, with its block mapped shared into the process.
//
// A count changes the block in memory and writes the changed slot straight into the mapped
// page of the file, so it is in the file (the kernel's page cache) the moment it is counted: a
// gateway killed with kill -9 loses no count, and only a crash of the machine can lose what the
// kernel had not yet written back. Readers (the status pages) read the file as before and see
// the page the writer writes. Where a shared mapping is refused (a file system without it), the
// block is written by Flush instead, once a second from the supervision loop.
//
// The file must not be cut short while it is held: the gateway alone writes its counter files,
// and it deletes (never truncates) the ones it recreates.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"
#include "store/counter_block.h"

namespace msgrelay {

class CounterFileHold {
public:
    // What becomes of a file shorter than a block: the global counters start it again from
    // zeros; route counters keep its whole slots. Either way the whole block is written back
    // before it is mapped.
    enum class ShortFile { kReset, kKeepSlots };

    CounterFileHold() = default;
    ~CounterFileHold() { Close(); }
    CounterFileHold(CounterFileHold&& other) noexcept;
    CounterFileHold& operator=(CounterFileHold&& other) noexcept;
    CounterFileHold(const CounterFileHold&) = delete;
    CounterFileHold& operator=(const CounterFileHold&) = delete;

    // Opens (creating it and its directory when missing) and loads the file. Invalid on failure.
    static CounterFileHold Open(const std::string& path, ShortFile shortFile);

    bool Valid() const { return fd_.Valid(); }
    bool Mapped() const { return map_ != nullptr; }
    const CounterBlock& Block() const { return block_; }

    // Adds `n` to (or subtracts it from, stopping at 0) slot `index`, in memory and in the file.
    void Change(unsigned index, uint32_t n, bool add);
    // An unmapped block that changed is written to the file; false when that write failed.
    bool Flush();
    // Flushes, unmaps and closes.
    void Close();

private:
    platform::UniqueFd fd_;
    unsigned char* map_ = nullptr;  // the file's first kCounterBlockBytes, shared
    CounterBlock block_;
    bool dirty_ = false;  // unmapped only: changed since the last write
};

}  // namespace msgrelay
