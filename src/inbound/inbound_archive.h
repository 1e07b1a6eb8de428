// The dated archive of the inbound directory: what the inbound threads processed without a
// command (".SMS") and what they gave up on (".BAD"), kept with the file's times.
//
// ARCHIVE/YYYYMMDD/ under the inbound directory (the local date of archiving). The archive sits
// one level below the inbound directory's own subdirectories, so the inbound scans never list
// its files.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::inbound {

// The archive directory of today, ending in "/".
std::string InboundArchiveDirectory();

// Copies the open file `fd` (its whole content) into today's archive as its base name with
// `extension` (".SMS" or ".BAD") in place of its own, with the file's access and modification
// times. An existing archive file of that name is kept and the copy gets a numbered name. True
// when the copy is complete.
bool ArchiveInboundFile(int fd, std::string_view name, std::string_view extension);

}  // namespace msgrelay::inbound
