/*
 * Writes a bulk job as a directory under the bulk queue, holding per-segment template files,
 * recipient blocks and an optional delay flag. The directory is built under a hidden .building
 * name while BUILD.LCK is held. It is then renamed to its final name, after which the lock file is
 * removed and the lock released. Any failed step removes the whole building directory, so the
 * caller gets either the job's name or nullopt with nothing left behind.
 */
#include "servers/submission/bulk_job.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/files.h"
#include "store/queue_file_format.h"
#include "store/queue_names.h"
#include "store/unique_ids.h"

namespace msgrelay::submission {
namespace {

constexpr const char* kSource = "ThreadProcessConnection";

// The [SMS] section without the keys each recipient line gives.
std::string Template(const SmsMessage& message, const std::string& trailer) {
    // Recipient and route are cleared, and their lines are also filtered out of the formatted
    // text, so the template carries neither key whatever the formatter writes for empty values;
    // the match is case-sensitive at the start of the line.
    SmsMessage file = message;
    file.recipient.clear();
    file.smscRoute.clear();
    std::string text;
    const std::string formatted = FormatQueueFile(file);
    size_t at = 0;
    while (at < formatted.size()) {
        size_t end = formatted.find('\n', at);
        end = end == std::string::npos ? formatted.size() : end + 1;
        const std::string_view line(formatted.data() + at, end - at);
        if (!line.starts_with("PhoneNumber=") && !line.starts_with("SMSCRoute=")) {
            text += line;
        }
        at = end;
    }
    // The trailer is already INI text and is appended unchanged after the section.
    return text + trailer;
}

bool Write(const std::string& directory, const std::string& name, const std::string& content) {
    // True only when the platform call returns 0.
    return platform::CreateFileAtomically(directory, name, content) == 0;
}

}  // namespace

std::optional<std::string> WriteBulkJob(const BulkJob& job, bool concatRef16Bit) {
    const auto settings = Settings();
    const std::string prefix = settings->messageIdPrefix;
    // A MaxQDirEntries of zero or less falls back to 10000 recipients per block.
    const unsigned perBlock =
        static_cast<unsigned>(settings->maxQDirEntries > 0 ? settings->maxQDirEntries : 10000);
    UniqueIdGenerator& ids = ProcessUniqueIds();

    char id[16];
    // Eight upper-case hex digits from the spool counter, with the prefix, make the job's id and
    // directory name; the name is refused if it is not a safe path component.
    snprintf(id, sizeof id, "%08X", ids.NextSpoolValue());
    const std::string name = prefix + id;
    if (!IsSafePathComponent(name)) {
        return std::nullopt;
    }
    // The job is written under a hidden name that no bulk thread lists, and moved to its own
    // name once whole: a job given up half way has then sent nothing.
    const std::string finalDirectory = BulkQueueDirectory() + name;
    const std::string directory = BulkQueueDirectory() + "." + name + ".building/";
    std::error_code error;
    // create_directory also returns false when the directory already exists, so a clashing name
    // fails instead of writing into another job.
    if (!std::filesystem::create_directory(directory, error)) {
        DebugLogF(kSource, "Bulk job %s cannot be created", directory.c_str());
        return std::nullopt;
    }
    // Removes everything written so far; every failure after the directory exists goes through
    // this.
    const auto abandon = [&directory] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return std::nullopt;
    };
    platform::LockFile lock = platform::LockFile::TryAcquire(directory + "BUILD.LCK");
    if (!lock.Held()) {
        return abandon();
    }
    if (job.delay) {
        char flag[64];
        snprintf(flag, sizeof flag, "QDelay-%04d%02d%02d%02d%02d.FLG", job.delay->year,
                 job.delay->month, job.delay->day, job.delay->hour, job.delay->minute);
        if (!Write(directory, flag, "")) {
            return abandon();
        }
    }
    // Segments are numbered from 1, matching M<n>.REQ and the part number in the concatenation
    // header.
    const unsigned total = static_cast<unsigned>(job.split.segments.size());
    for (unsigned n = 1; n <= total; ++n) {
        SmsMessage segment = job.message;
        segment.binary = job.split.binary;
        segment.dcs = job.split.dcs;
        segment.data = job.split.segments[n - 1].data;
        // Segmented content gets a fresh concatenation header for each part, built from reference,
        // total and n; otherwise the split's own header is kept.
        segment.udh = job.split.segmented ? ConcatenationUdh(concatRef16Bit, job.reference, total,
                                                             n, job.split.ownElementsHex)
                                          : job.split.udh;
        if (!Write(directory, "M" + std::to_string(n) + ".REQ", Template(segment, job.trailer))) {
            return abandon();
        }
    }
    std::string block;
    unsigned blockNumber = 0;
    for (size_t i = 0; i < job.recipients.size(); ++i) {
        const std::string& recipient = job.recipients[i];
        char fileName[64];
        // A single segment gets a plain queue name. Several segments get a SAR name whose @@CTR@@
        // the workers fill with each segment's number, with a new id per recipient.
        if (total == 1) {
            snprintf(fileName, sizeof fileName, "%08X.req", ids.Next());
            block += prefix + fileName;
        } else {
            snprintf(fileName, sizeof fileName, "-%X-%u-@@CTR@@.req", ids.Next(), total);
            block += "SAR-" + prefix + SegmentNameRecipient(recipient) + fileName;
        }
        block += "=" + recipient;
        const std::string& route =
            i < job.routes.size() && !job.routes[i].empty() ? job.routes[i] : job.message.smscRoute;
        if (!route.empty()) {
            block += ";" + route;
        }
        block += "\r\n";
        // A block is flushed after every perBlock recipients and after the last one. At 10000 per
        // block, 25000 recipients give R0000001 and R0000002 with 10000 lines each and R0000003
        // with 5000; no recipients means no block file.
        if ((i + 1) % perBlock == 0 || i + 1 == job.recipients.size()) {
            char blockName[32];
            snprintf(blockName, sizeof blockName, "R%07u.BLK", ++blockNumber);
            if (!Write(directory, blockName, block)) {
                return abandon();
            }
            block.clear();
        }
    }
    // rename() of a directory never replaces a non-empty one, and the name is the gateway's own.
    if (std::rename(directory.c_str(), finalDirectory.c_str()) != 0) {
        DebugLogF(kSource, "Bulk job %s cannot be moved in place", finalDirectory.c_str());
        return abandon();
    }
    // The lock went with the directory; its file goes before the lock is let go.
    unlink((finalDirectory + "/BUILD.LCK").c_str());
    lock.Release();
    // The id returned is the directory name, prefix included.
    return name;
}

}  // namespace msgrelay::submission
