// Where a new inbound file goes: the inbound directory (SmsInDir), or, while more files wait
// there than MaxQDirEntries and EnableBulkSmsIn is on, an overflow subdirectory.
//
// Overflow subdirectories are named "%08X" from one counter per process: it starts at the Unix
// time of the first overflow file and moves on by one every MaxQDirEntries files, so no
// directory grows past what a scan handles well.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace msgrelay::inbound {

// The directory (ending in "/") for the next inbound file when `waiting` files wait in the
// inbound tree. `now` seeds the overflow counter at its first use.
std::string InboundDirectoryForNewFile(uint64_t waiting, std::time_t now);

// Forgets the overflow counter (tests).
void ResetInboundOverflowForTesting();

}  // namespace msgrelay::inbound
