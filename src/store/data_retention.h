// The hourly clean-up that bounds how long error copies, session data and work files are kept.
//
// The supervision loop runs RunDataRetentionCleanup at its first pass and then whenever the
// local hour changes (HourlyCleanupSchedule). It walks, in order:
//  1. private SMPPDATA/ActiveUsers: "*.FLG" markers, all of them (older than now);
//  2. program-data SMPPDATA: every file older than SMPPDataRetainDays days (0 or less: 15);
//  3. the message-id tracking directory, only when MessageIDTrackingDir is set: the same limit;
//  4. private MMSINQ: "*.D2?" older than the same limit;
//  5. the outbound queue: "*.ERR" older than ErrorQRetainDays days (empty: 3; 0: all of them);
//  6. the outbound queue: "*.LCK" older than 240 minutes;
//  7. private TEMP: every file older than 240 minutes, then the private data directory: "*.TMP"
//     older than 240 minutes;
//  8. the hidden temporaries of the gateway's own writers (".<name>.<16 hex>.tmp") that a
//     process killed while writing left behind, in the program-data, private, log, debug-log,
//     queue and inbound directories and below: those no writer holds, written before this
//     process started (RemoveStaleTemporaries). The first run, right after start-up, is the
//     one that finds them.
// Each walk covers the directory and all its subdirectories. Directory names are found without
// regard to case. A deletion that fails is tried again at the next hour.
//
// Lock files ("*.LCK", whatever the walk's pattern) guard a route thread or a long message for
// as long as their holder keeps them locked. Age says nothing about that, so a lock file is
// deleted only when nobody holds it, and only by taking its lock first and deleting it as the
// holder: a thread that wants it at the same moment either locks it before us (and we leave
// it) or finds it busy for the instant of the deletion and makes a new one at its next attempt;
// no holder ever loses the file it holds.
//
// A clean-up of "everything" in a configured directory must not reach the gateway's own
// settings and queues: a MessageIDTrackingDir that names the program-data, private or log
// directory (or a directory above them) is not walked, and the debug log says so.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace msgrelay {

inline constexpr long kLockFileRetainMinutes = 240;
inline constexpr long kTempFileRetainMinutes = 240;

// Deletes, in `directory` and all its subdirectories, the files matching `pattern` (wildcards,
// without regard to case; "*.*" also matches names without a dot; an empty pattern matches no
// file) whose last-write time is before `limit` (seconds since the epoch). Hidden names (files
// still being written) and symbolic links to directories are left alone. Writes the debug line
// "DeleteFilesOlderThan" with the path of every file deleted. For the patterns "", "*" and "*.*"
// each walked directory that ends up empty is removed, the given one included. Returns the
// number of files deleted.
size_t DeleteFilesOlderThan(const std::string& directory, std::string_view pattern,
                            std::time_t limit);

// One pass of the clean-up list above, judged against `now`.
void RunDataRetentionCleanup(std::time_t now);

// Step 8 of the list alone; each deletion is written to the debug log.
void RemoveStaleTemporaries();

// Decides when the hourly clean-up runs: at the first call and at each change of the local hour.
class HourlyCleanupSchedule {
public:
    // True when a clean-up is due at `now`; the hour of `now` then counts as done.
    bool Due(std::time_t now);

private:
    long long lastHour_ = -1;  // local YYYYMMDDhh of the last clean-up
};

}  // namespace msgrelay
