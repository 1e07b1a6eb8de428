// The decisions of bulk job expansion, over plain values: reading a recipient line, the name of
// each output file, what a file holds, and how far the bulk threads may run ahead of the route
// threads. No disk: bulk_queue.cpp does the file work.
//
// A recipient line is "<name>=<phone number>[;<route>]". Its name becomes the queue file's name
// (with "@@CTR@@" standing for the template's number), so it must be one path component that
// the route threads' "*.REQ" scans find; any other line is refused, never bent into shape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay {

inline constexpr unsigned kMaxBulkTemplates = 99;           // M1.REQ ... M99.REQ
inline constexpr size_t kMaxBulkTemplateBytes = 64 * 1024;  // a queue file stays small
inline constexpr size_t kMaxBulkLineBytes = 4096;

struct BulkListLine {
    std::string name;   // the output name, "@@CTR@@" still in it
    std::string phone;  // the recipient
    std::string route;  // empty when the line names none
};

struct BulkLineParse {
    enum Kind {
        kRecipient,  // `line` holds it
        kSkipped,    // no "=": not a recipient line (a blank line, a comment); passed over
        kRefused,    // a recipient line that cannot be sent; `reason` says why
    } kind = kSkipped;
    BulkListLine line;
    const char* reason = "";
};

// One line of a list, without its line end. The name and the value are split at the first
// "="; blanks at the start of the value are skipped; the value is split at the first ";" into
// the phone number and the route.
BulkLineParse ParseBulkListLine(std::string_view line);

// The output name for template `number` (from 1) of `templates`: every "@@CTR@@" (in any case)
// replaced by the number. A name without the placeholder in a job of several templates gets
// "-<number>" before its extension, so no two templates write the same file. nullopt when the
// result is not a safe path component or does not end in ".req" (in any case).
std::optional<std::string> BulkOutputName(std::string_view lineName, unsigned number,
                                          unsigned templates);

// A queue file of the job: the template, then "PhoneNumber=" and, with a route, "SMSCRoute="
// (both through the INI-form writer, so a line cannot add a key).
std::string BulkOutputFile(std::string_view templateText, const BulkListLine& line);

// The number of queue files in an output directory at which a bulk thread stops and waits for
// the route threads: half of MaxQDirEntries, at least 2.
size_t BulkPacingThreshold(long maxQDirEntries);

}  // namespace msgrelay
