// Where dbbridge keeps its databases. Every path is resolved at each use from the settings, so
// an edited MMSC.INI or SMSGW.INI (or a test's fresh MSGRELAY_HOME) takes effect at once.
#pragma once

#include <string>

namespace msgrelay::dbbridge {

// The program-data directory, ending in "/"; "" when unavailable.
std::string ProgramDataDirectory();

// The MMSC data directory: [MMSC] DataDir of MMSC.INI (absolute, or relative to the
// program-data directory), default "MMSCDATA/" under the program-data directory. Created when
// missing. "" when it cannot be made.
std::string MmscDataDirectory();

// The message-id tracking directory: [SMSGW] MessageIDTrackingDir of SMSGW.INI (absolute, or
// relative to the program-data directory), default "SMPPData/" under the program-data
// directory, beside the daily message-id databases. Created when missing.
std::string MessageIdTrackingDirectory();

// Days tracking entries are kept: [SMSGW] SMPPDataRetainDays, 15 when empty or 0.
unsigned TrackingRetainDays();

}  // namespace msgrelay::dbbridge
