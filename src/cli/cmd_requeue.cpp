// msgrelay requeue: moves messages from the error queue back into the queue, where the route
// threads find them as new. The copy in the error queue holds the message as it was submitted;
// any retry bookkeeping ([ErrorDetail]) is dropped so the message gets its full retries again.
// The queue file is created whole under a hidden name and renamed into place without replacing
// anything; only then is the error-queue copy removed.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/option_parser.h"
#include "cli/queue_census.h"
#include "core/directories.h"
#include "platform/files.h"

namespace msgrelay::cli {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string WithoutErrorDetail(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at,
                                    (end == std::string::npos ? text.size() : end) - at);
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

// The error-queue files (relative to the queue directory) that `name` stands for: its own
// path when it has a directory part, else every copy whose name is NAME or NAME.ERR.
std::vector<std::string> Matches(const std::string& name, const QueueCensus& census) {
    std::vector<std::string> all = census.unrouted.errorFiles;
    for (const auto& [route, count] : census.routes) {
        all.insert(all.end(), count.errorFiles.begin(), count.errorFiles.end());
    }
    all.insert(all.end(), census.delayed.errorFiles.begin(), census.delayed.errorFiles.end());
    all.insert(all.end(), census.other.errorFiles.begin(), census.other.errorFiles.end());
    std::vector<std::string> found;
    for (const std::string& path : all) {
        const std::string base = path.substr(path.rfind('/') + 1);
        const std::string stem = base.substr(0, base.rfind('.'));
        if (name.find('/') != std::string::npos
                ? EqualNoCase(path, name) || EqualNoCase(path.substr(0, path.rfind('.')), name)
                : EqualNoCase(base, name) || EqualNoCase(stem, name)) {
            found.push_back(path);
        }
    }
    return found;
}

bool Requeue(const std::string& queueDirectory, const std::string& relative) {
    const std::string errorPath = queueDirectory + relative;
    const size_t slash = errorPath.rfind('/');
    const std::string directory = errorPath.substr(0, slash + 1);
    const std::string base = errorPath.substr(slash + 1);
    const std::string queueName = base.substr(0, base.rfind('.')) + ".req";
    // Scans match names without regard to case: an "X.REQ" already there is the same message.
    if (const auto existing = platform::FindNameNoCase(directory, queueName)) {
        fprintf(stderr, "msgrelay requeue: %s: %s is already queued; nothing was changed\n",
                relative.c_str(), existing->c_str());
        return false;
    }
    const auto text = platform::ReadWholeFile(errorPath);
    if (!text) {
        fprintf(stderr, "msgrelay requeue: %s cannot be read: %s\n", relative.c_str(),
                strerror(errno));
        return false;
    }
    const int error = platform::CreateFileAtomically(directory, queueName, WithoutErrorDetail(*text));
    if (error != 0) {
        fprintf(stderr, "msgrelay requeue: %s cannot be queued again: %s\n", relative.c_str(),
                strerror(error));
        return false;
    }
    if (unlink(errorPath.c_str()) != 0) {
        fprintf(stderr, "msgrelay requeue: %s is queued again, but its error-queue copy stays: %s\n",
                relative.c_str(), strerror(errno));
    }
    printf("requeued %s as %s\n", relative.c_str(),
           (relative.substr(0, relative.rfind('/') + 1) + queueName).c_str());
    return true;
}

}  // namespace

int RunRequeue(const Arguments& args) {
    int status = kExitUsage;
    const auto options = ParseOptions(args, {}, "NAME...", 1, -1, &status);
    if (!options) {
        return status;
    }
    const std::string queueDirectory = QueueDirectory();
    const QueueCensus census = TakeQueueCensus(queueDirectory);
    int result = kExitOk;
    for (const std::string& name : options->operands) {
        const std::vector<std::string> found = Matches(name, census);
        if (found.empty()) {
            fprintf(stderr, "msgrelay requeue: %s is not in the error queue (see msgrelay status)\n",
                    name.c_str());
            result = kExitFailure;
        } else if (found.size() > 1) {
            fprintf(stderr, "msgrelay requeue: %s names %zu error-queue copies; name one by its "
                            "path, e.g. %s\n",
                    name.c_str(), found.size(), found.front().c_str());
            result = kExitFailure;
        } else if (!Requeue(queueDirectory, found.front())) {
            result = kExitFailure;
        }
    }
    return result;
}

}  // namespace msgrelay::cli
