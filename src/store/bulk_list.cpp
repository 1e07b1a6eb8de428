/*
 * Expands a bulk list into queue files, one per recipient line and template, written into an
 * output directory under the queue. A fixed-width progress record beside the list holds the output
 * directory, the offset of the line in hand and how many of its templates are done. The record is
 * rewritten after every file and every line, so a restart resumes where expansion stopped.
 * ProgressRecord must be opened before Get, Resumed or Set are used. When the whole list is done,
 * the list is deleted first and its record second.
 */
#include "store/bulk_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "core/debug_log.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "store/bulk_pacing.h"
#include "store/bulk_rules.h"

namespace msgrelay {
namespace {

constexpr const char* kSource = "ThreadProcessBulkQ";

// Where an expansion stands: the output directory ("####" and 4 hex digits), the offset of
// the line in hand and how many of its templates are written. A fixed-width text line, so one
// pwrite replaces it whole.
struct Progress {
    std::string directory;
    uint64_t offset = 0;
    unsigned templatesDone = 0;
};

// The record is 8 directory characters, a space, 20 offset digits, a space, 2 template digits and
// CRLF, which makes 34 bytes.
constexpr size_t kRecordSize = 8 + 1 + 20 + 1 + 2 + 2;

std::string FormatProgress(const Progress& p) {
    char record[64];
    // For example, directory "####1A2B", offset 57 and 3 templates done give "####1A2B
    // 00000000000000000057 03\r\n".
    snprintf(record, sizeof record, "%-8.8s %020" PRIu64 " %02u\r\n", p.directory.c_str(), p.offset,
             p.templatesDone);
    return std::string(record, kRecordSize);
}

bool IsOutputDirectoryName(const std::string& name) {
    if (name.size() != 8 || name.compare(0, 4, "####") != 0) {
        return false;
    }
    for (size_t i = 4; i < 8; ++i) {
        if (!isxdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<Progress> ParseProgress(const std::string& text) {
    char directory[16] = {};
    unsigned long long offset = 0;
    unsigned done = 0;
    if (text.size() < kRecordSize ||
        sscanf(text.c_str(), "%8s %20llu %2u", directory, &offset, &done) != 3 ||
        !IsOutputDirectoryName(directory)) {
        return std::nullopt;
    }
    return Progress{directory, offset, done};
}

// The record of one list, open for updates.
class ProgressRecord {
public:
    // Opens the list's record, or starts one with a fresh output directory.
    bool Open(const std::string& jobDirectory, const std::string& listName,
              const BulkQueueOptions& options) {
        const std::string name = BulkProgressName(listName);
        path_ = jobDirectory + name;
        if (const auto text = platform::ReadWholeFile(path_)) {
            if (const auto parsed = ParseProgress(*text)) {
                progress_ = *parsed;
                resumed_ = true;
            } else {
                // An unreadable record is deleted, and the list then restarts from its first line
                // in a fresh output directory.
                DebugLogF(kSource, "Progress record %s unreadable: the list starts again",
                          path_.c_str());
                ::unlink(path_.c_str());
            }
        }
        if (!resumed_) {
            char directory[16];
            // The low 16 bits of a fresh id name the directory, so id 0x12345 gives "####2345".
            snprintf(directory, sizeof directory, "####%04X", options.ids->Next() & 0xFFFFu);
            progress_ = Progress{directory, 0, 0};
            const int error =
                platform::CreateFileAtomically(jobDirectory, name, FormatProgress(progress_));
            if (error != 0) {
                DebugLogF(kSource, "Error %d creating %s", error, path_.c_str());
                return false;
            }
        }
        // The record is reopened read-write so that Set can rewrite it in place. O_NOFOLLOW makes
        // the open fail if the path is a symbolic link.
        fd_.Reset(::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        return fd_.Valid();
    }

    const Progress& Get() const { return progress_; }
    bool Resumed() const { return resumed_; }

    bool Set(uint64_t offset, unsigned templatesDone) {
        progress_.offset = offset;
        progress_.templatesDone = templatesDone;
        const std::string record = FormatProgress(progress_);
        // Every record has the same length, so writing at offset 0 replaces the previous record
        // entirely.
        return ::pwrite(fd_.Get(), record.data(), record.size(), 0) ==
               static_cast<ssize_t>(record.size());
    }

private:
    std::string path_;
    platform::UniqueFd fd_;
    Progress progress_;
    bool resumed_ = false;
};

constexpr unsigned kFreshNameAttempts = 100;

// `name` with "-" and the unique id in hex before its extension.
std::string FreshOutputName(const std::string& name, uint32_t id) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "-%08X", id);
    std::string fresh = name;
    // The suffix goes before the last dot, so "ABC.MSG" with id 0x1F gives "ABC-0000001F.MSG". A
    // name without a dot gets the suffix at its end.
    const size_t dot = fresh.rfind('.');
    fresh.insert(dot == std::string::npos ? fresh.size() : dot, suffix);
    return fresh;
}

// Writes one output file; EEXIST when the name is taken (nothing is replaced).
int WriteOutput(const std::string& directory, const std::string& name, const std::string& content) {
    int error = platform::CreateFileAtomically(directory, name, content);
    if (error == ENOENT) {  // a queue scan removed the emptied directory meanwhile
        platform::CreateDirectories(directory);
        error = platform::CreateFileAtomically(directory, name, content);
    }
    return error;
}

}  // namespace

std::string BulkProgressName(const std::string& listName) {
    return listName + ".POS";
}

BulkListOutcome ExpandBulkList(const std::string& jobDirectory, const std::string& listName,
                               const std::vector<std::string>& templates,
                               const BulkQueueOptions& options, BulkPassResult* result) {
    const std::string listPath = jobDirectory + listName;
    const auto list = platform::ReadWholeFile(listPath);
    if (!list) {
        return BulkListOutcome::kLeft;  // gone or unreadable: looked at again later
    }
    ProgressRecord progress;
    if (!progress.Open(jobDirectory, listName, options)) {
        return BulkListOutcome::kLeft;
    }
    const std::string outputDirectory = options.queueDirectory + progress.Get().directory + "/";
    if (progress.Resumed()) {
        DebugLogF(kSource, "Resuming %s at offset %" PRIu64 " into %s", listPath.c_str(),
                  progress.Get().offset, outputDirectory.c_str());
    }
    platform::CreateDirectories(outputDirectory);
    const auto templateCount = static_cast<unsigned>(templates.size());
    size_t sincePacing = 0;
    // Output is paced after every maxQDirEntries files handled, written or found, but never more
    // often than every 2.
    const size_t pacingEvery =
        static_cast<size_t>(options.maxQDirEntries > 2 ? options.maxQDirEntries : 2);

    // Resume example: offset 120 and templatesDone 2, with three templates, restart at the line at
    // byte 120 and write only template 3.
    size_t at = static_cast<size_t>(progress.Get().offset);
    unsigned done = progress.Get().templatesDone;
    // After a crash, the one file that may already exist is the next one the record names.
    bool inHand = progress.Resumed();
    while (at < list->size()) {
        if (options.stopping()) {
            return BulkListOutcome::kLeft;
        }
        size_t end = list->find('\n', at);
        // next skips past the LF. A last line without an LF runs to the end of the list, and a
        // trailing CR is dropped from the view.
        const size_t next = end == std::string::npos ? list->size() : end + 1;
        end = end == std::string::npos ? list->size() : end;
        std::string_view line(list->data() + at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const BulkLineParse parse = ParseBulkListLine(line);
        if (parse.kind == BulkLineParse::kRefused) {
            DebugLogF(kSource, "Line refused in %s at offset %zu (%s): %.*s", listPath.c_str(), at,
                      parse.reason, static_cast<int>(std::min<size_t>(line.size(), 300)),
                      line.data());
            ++result->linesRefused;
        }
        // Only recipient lines produce files; refused lines and other kinds of line just advance
        // the offset.
        for (unsigned k = done + 1; parse.kind == BulkLineParse::kRecipient && k <= templateCount;
             ++k) {
            const auto name = BulkOutputName(parse.line.name, k, templateCount);
            if (!name) {
                DebugLogF(kSource, "Line refused in %s at offset %zu (not a queue file name): %.*s",
                          listPath.c_str(), at,
                          static_cast<int>(std::min<size_t>(line.size(), 300)), line.data());
                ++result->linesRefused;
                break;
            }
            const std::string content = BulkOutputFile(templates[k - 1], parse.line);
            std::string written = *name;
            int error = WriteOutput(outputDirectory, written, content);
            // Only the first write after resuming treats EEXIST as its own earlier file. At any
            // other time, a taken name means another message's file.
            if (error == EEXIST && !inHand) {
                // Another message's file: this one takes a fresh name rather than being lost.
                for (unsigned attempt = 0; error == EEXIST && attempt < kFreshNameAttempts;
                     ++attempt) {
                    written = FreshOutputName(*name, options.ids->Next());
                    error = WriteOutput(outputDirectory, written, content);
                }
                DebugLogF(kSource, "%s%s was taken: written as %s", outputDirectory.c_str(),
                          name->c_str(), written.c_str());
            }
            inHand = false;
            if (error == EEXIST) {
                ++result->filesAlreadyThere;  // written before a crash: not written twice
            } else if (error != 0) {
                DebugLogF(kSource, "Error %d writing %s%s: the list is left for later", error,
                          outputDirectory.c_str(), name->c_str());
                return BulkListOutcome::kLeft;
            } else {
                ++result->filesWritten;
                options.written(outputDirectory + written);
            }
            // The record now names this line with k templates done, so a crash at this point
            // resumes at template k + 1.
            progress.Set(at, k);
            if (++sincePacing >= pacingEvery) {
                sincePacing = 0;
                if (!PaceBulkOutput(outputDirectory, options)) {
                    return BulkListOutcome::kLeft;
                }
            }
        }
        at = next;
        done = 0;
        inHand = false;
        // Moving to the next line resets the template count, both in memory and in the record.
        progress.Set(at, 0);
    }
    // The list goes before its record: a crash between the two leaves a record without a list,
    // which nothing reads and the job's removal takes away.
    if (::unlink(listPath.c_str()) != 0 && errno != ENOENT) {
        DebugLogF(kSource, "Error %d deleting %s", errno, listPath.c_str());
        return BulkListOutcome::kLeft;
    }
    ::unlink((jobDirectory + BulkProgressName(listName)).c_str());
    PaceBulkOutput(outputDirectory, options);  // a stop here leaves nothing undone
    return BulkListOutcome::kDone;
}

}  // namespace msgrelay
