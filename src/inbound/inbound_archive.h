// The dated archive of the inbound directory: what the inbound threads processed without a
// command (".SMS") and what they gave up on (".BAD"), kept with the file's times.
//
// ARCHIVE/YYYYMMDD/ under the inbound directory (the local date of archiving). The archive sits
// one level below the inbound directory's own subdirectories, so the inbound scans never list
// its files.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace msgrelay::inbound {

// The archive directory of today, ending in "/".
std::string InboundArchiveDirectory();

// Moves the claimed file into today's archive as its base name with `extension` (".SMS" or
// ".BAD") in place of its own; the file keeps its content and times, and the claim stays held
// on it (its path then names nothing the caller may delete). An existing archive file of that
// name is kept and the file gets a numbered name. True when the file is in the archive and gone
// from its old place.
bool ArchiveInboundFile(const platform::FileClaim& claim, std::string_view extension);

}  // namespace msgrelay::inbound
