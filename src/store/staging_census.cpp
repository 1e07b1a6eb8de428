/*
 * Counts what waits in the bulk and delay directories by listing and reading files only.
 * TakeBulkCensus goes through each job directory and builds one BulkJobState per job. It counts
 * the numbered M<n>.REQ templates, adds up the recipient lines each R*.BLK list still has past the
 * offset its progress file records, checks both lock files and takes a start time from any QDelay
 * flag that DelayFlagState recognises. TakeDelayCensus walks DELAYQ/<date>/<time>/ and counts the
 * files at any depth under each minute, keeping only the minutes that hold some.
 */
#include "store/staging_census.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "store/bulk_list.h"
#include "store/bulk_rules.h"
#include "store/delay_rules.h"

namespace msgrelay {
namespace {

// Recipient lines of a list from `offset` on.
size_t LinesFrom(const std::string& text, size_t offset) {
    size_t lines = 0;
    for (size_t at = offset; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        // A line counts only when an '=' lies before its end: find may return a position on a
        // later line, or npos, and both fail the comparison. For example "a=1\n\nb=2" from offset
        // 0 gives 2.
        if (text.find('=', at) < end) {
            ++lines;
        }
        // On the last line without a newline, end equals the size, so at becomes size + 1 and the
        // loop ends.
        at = end + 1;
    }
    return lines;
}

size_t RecipientsLeft(const std::string& jobDirectory, const std::string& list) {
    const auto text = platform::ReadWholeFile(jobDirectory + list);
    if (!text) {
        return 0;
    }
    // With no progress file, or one that does not parse, the offset stays 0 and every line of the
    // list counts.
    uint64_t offset = 0;
    if (const auto progress = platform::ReadWholeFile(jobDirectory + BulkProgressName(list))) {
        char directory[16];
        unsigned long long at = 0;
        // The progress file holds a token of up to 8 characters and then the byte offset reached;
        // both must parse for the offset to be used.
        if (sscanf(progress->c_str(), "%8s %20llu", directory, &at) == 2) {
            offset = at;
        }
    }
    // An offset at or past the end of the list means that no recipients are left.
    return offset < text->size() ? LinesFrom(*text, static_cast<size_t>(offset)) : 0;
}

size_t FilesBelow(const std::string& directory) {
    // Adds the directory's own entries to those of every subdirectory, at any depth.
    size_t files = platform::ListDirectory(directory, "*").size();
    for (const std::string& sub :
         platform::ListDirectory(directory, "*", platform::EntryKind::kDirectories)) {
        files += FilesBelow(directory + sub + "/");
    }
    return files;
}

}  // namespace

std::vector<BulkJobState> TakeBulkCensus(const std::string& bulkDirectory) {
    std::vector<BulkJobState> jobs;
    for (const std::string& name :
         platform::ListDirectory(bulkDirectory, "*", platform::EntryKind::kDirectories)) {
        const std::string dir = bulkDirectory + name + "/";
        BulkJobState job;
        job.name = name;
        while (job.templates < kMaxBulkTemplates &&
               platform::FindNameNoCase(dir, "M" + std::to_string(job.templates + 1) + ".REQ")) {
            ++job.templates;
        }
        for (const std::string& list : platform::ListDirectory(dir, "R*.BLK")) {
            ++job.lists;
            job.recipientsLeft += RecipientsLeft(dir, list);
        }
        job.building = platform::IsLockHeld(dir + "BUILD.LCK");
        job.claimed = platform::IsLockHeld(dir + "LOCK.LCK");
        for (const std::string& flag : platform::ListDirectory(dir, "QDelay-*.FLG")) {
            // The all-zero SendTime is passed only to classify the name. The 12 characters after
            // "QDelay-" are the start time, as in "QDelay-YYYYMMDDhhmm.FLG". When several flags
            // qualify, the last one listed wins.
            if (DelayFlagState(flag, SendTime{0, 0, 0, 0, 0}) != DelayFlag::kNotAFlag) {
                job.startsAt = flag.substr(7, 12);
            }
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<DelayedMinute> TakeDelayCensus(const std::string& queueDirectory) {
    std::vector<DelayedMinute> minutes;
    const auto root = platform::FindNameNoCase(queueDirectory, "DELAYQ");
    if (!root) {
        return minutes;
    }
    const std::string delay = queueDirectory + *root + "/";
    for (const std::string& date :
         platform::ListDirectory(delay, "*", platform::EntryKind::kDirectories)) {
        // Entries that are not valid date or time directory names are skipped.
        if (!DateDirectoryKey(date)) {
            continue;
        }
        for (const std::string& time :
             platform::ListDirectory(delay + date + "/", "*", platform::EntryKind::kDirectories)) {
            if (!TimeDirectoryKey(time)) {
                continue;
            }
            const size_t messages = FilesBelow(delay + date + "/" + time + "/");
            // Minutes with no files are left out.
            if (messages > 0) {
                minutes.push_back({date, time, messages});
            }
        }
    }
    return minutes;
}

}  // namespace msgrelay
