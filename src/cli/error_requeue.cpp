/*
 * Turns error-queue copies back into queue files. AllErrorFiles gathers every copy the census
 * lists, MatchErrorFiles picks those a user's name stands for, and RequeueErrorFile writes
 * NAME.req beside a copy, using WithoutErrorDetail's text. An existing queue file stops the
 * requeue before anything is read. The copy is unlinked only after the new file exists, so a
 * failed unlink leaves queued true, with the leftover copy named in problem.
 */
#include "cli/error_requeue.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace msgrelay::cli {
namespace {

// Sizes are compared first, so strncasecmp stays within both views.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string WithoutErrorDetail(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at,
                                    (end == std::string::npos ? text.size() : end) - at);
        // Only the start of a line is compared, so "[errordetail] x" also cuts the text;
        // "a\n[ErrorDetail]\nb" gives "a\n", keeping the newline before the header.
        if (line.size() >= 13 && EqualNoCase(line.substr(0, 13), "[ErrorDetail]")) {
            return text.substr(0, at);
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return text;
}

std::vector<std::string> AllErrorFiles(const QueueCensus& census) {
    std::vector<std::string> all = census.unrouted.errorFiles;
    for (const auto& [route, count] : census.routes) {
        all.insert(all.end(), count.errorFiles.begin(), count.errorFiles.end());
    }
    all.insert(all.end(), census.delayed.errorFiles.begin(), census.delayed.errorFiles.end());
    all.insert(all.end(), census.other.errorFiles.begin(), census.other.errorFiles.end());
    return all;
}

std::vector<std::string> MatchErrorFiles(const std::string& name, const QueueCensus& census) {
    std::vector<std::string> found;
    for (const std::string& path : AllErrorFiles(census)) {
        // For a path without '/', rfind gives npos and npos + 1 wraps to 0, so base is the whole
        // path; stem drops only the last extension.
        const std::string base = path.substr(path.rfind('/') + 1);
        const std::string stem = base.substr(0, base.rfind('.'));
        // For example, name "abc" matches "route1/ABC.ERR" through its stem, while "route1/abc"
        // must equal the path with or without its extension.
        if (name.find('/') != std::string::npos
                ? EqualNoCase(path, name) || EqualNoCase(path.substr(0, path.rfind('.')), name)
                : EqualNoCase(base, name) || EqualNoCase(stem, name)) {
            found.push_back(path);
        }
    }
    return found;
}

RequeueOutcome RequeueErrorFile(const std::string& queueDirectory, const std::string& relative) {
    RequeueOutcome outcome;
    const std::string errorPath = queueDirectory + relative;
    const size_t slash = errorPath.rfind('/');
    const std::string directory = errorPath.substr(0, slash + 1);
    const std::string base = errorPath.substr(slash + 1);
    const std::string queueName = base.substr(0, base.rfind('.')) + ".req";
    // Scans match names without regard to case: an "X.REQ" already there is the same message.
    if (const auto existing = platform::FindNameNoCase(directory, queueName)) {
        outcome.problem = *existing + " is already queued; nothing was changed";
        return outcome;
    }
    const auto text = platform::ReadWholeFile(errorPath);
    if (!text) {
        outcome.problem = std::string("it cannot be read: ") + strerror(errno);
        return outcome;
    }
    const int error =
        platform::CreateFileAtomically(directory, queueName, WithoutErrorDetail(*text));
    if (error != 0) {
        outcome.problem = std::string("it cannot be queued again: ") + strerror(error);
        return outcome;
    }
    outcome.queued = true;
    // Keeps the copy's directory part, so "route1/abc.ERR" gives "route1/abc.req".
    outcome.queuedAs = relative.substr(0, relative.rfind('/') + 1) + queueName;
    if (unlink(errorPath.c_str()) != 0) {
        outcome.problem =
            std::string("it is queued again, but its error-queue copy stays: ") + strerror(errno);
    }
    return outcome;
}

}  // namespace msgrelay::cli
