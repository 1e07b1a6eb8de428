// Creating queue, segment and spool files, and claiming a queue file for sending.
//
// A new file is never visible half-written: its text is written under a hidden name (leading
// ".", which every scan skips) and renamed into place without replacing anything. A name that
// already exists therefore fails the rename, and the creator takes a fresh id. A claimant opens
// the file and takes an exclusive flock; a claim is exclusive between threads and processes,
// and never succeeds on a file that was deleted or replaced in the meantime.
//
// Every directory argument ends in "/" (as the directory builders give them); extensions are
// given without their dot ("req"). Missing directory levels are created once, after the first
// attempt found the directory gone (a queue scan removes empty subdirectories).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/unique_ids.h"

namespace msgrelay {

// Up to this many names are tried before creation gives up.
inline constexpr unsigned kCreateAttempts = 1000;

// Creates MessageIDPrefix + "%08lX" (a fresh unique id) + "." + extension in `directory` with
// `content`. True with the full path in `*outPath`; false after kCreateAttempts names were
// taken, or at once on an error a fresh name cannot cure (no space, no permission), with a
// debug line under "CreateQueueFile".
bool CreateQueueFile(const std::string& directory, std::string_view extension,
                     std::string_view content, std::string* outPath,
                     UniqueIdGenerator& ids = ProcessUniqueIds());

// Creates (or replaces) the segment file SegmentFileName(MessageIDPrefix, ...) in `directory`.
// Readers see the old file or the new one, never a mix. True with the full path in `*outPath`.
bool CreateSegmentFile(const std::string& directory, std::string_view recipient, uint32_t reference,
                       unsigned count, unsigned number, std::string_view extension,
                       std::string_view content, std::string* outPath);

// Creates a spool file named from the pseudo-random sequence; otherwise as CreateQueueFile.
bool CreateSpoolFile(const std::string& directory, std::string_view extension,
                     std::string_view content, std::string* outPath,
                     UniqueIdGenerator& ids = ProcessUniqueIds());

// Claims an existing queue file for reading and writing (see platform::ClaimFile). An invalid
// claim means the file is busy or gone: skip it for this pass.
platform::FileClaim ClaimQueueFile(const std::string& path);

}  // namespace msgrelay
