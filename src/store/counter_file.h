// Counter files on disk: opening, loading and storing one day-counter block.
//
// Writers keep a counter file open and rewrite its whole block at offset 0; readers (the status
// pages) open it read-only and never create it. Names are looked up without regard to case, so a
// file copied in as "smssent-2024.ctr" is the same counter as "SMSSENT-2024.CTR".
#pragma once

#include <string>

#include "platform/unique_fd.h"
#include "store/counter_block.h"

namespace msgrelay {

// The file of `dir` named `name`, or the existing entry whose name differs only in case.
std::string CounterFilePath(const std::string& dir, const std::string& name);

// Opens the counter file read/write, creating it (and `dir`) when missing. Invalid on failure.
platform::UniqueFd OpenCounterFile(const std::string& path);

// Reads the block from offset 0. True when a whole block was read; otherwise the slots past
// the bytes read are 0.
bool LoadCounterBlock(int fd, CounterBlock* block);

// Writes the whole block at offset 0; with `sync` the file is then flushed to disk.
bool StoreCounterBlock(int fd, const CounterBlock& block, bool sync = false);

// The block of a counter file for reading: a missing or unreadable file reads as zeros, a short
// one as its whole slots followed by zeros.
CounterBlock ReadCounterFile(const std::string& path);

}  // namespace msgrelay
