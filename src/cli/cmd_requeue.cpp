// msgrelay requeue: moves messages from the error queue back into the queue, where the route
// threads find them as new (error_requeue.h says how).
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/error_requeue.h"
#include "cli/option_parser.h"
#include "cli/queue_census.h"
#include "core/directories.h"

namespace msgrelay::cli {
namespace {

// A problem and a successful queueing can both be reported for one file. Only the queued flag
// decides the return value.
bool Requeue(const std::string& queueDirectory, const std::string& relative) {
    const RequeueOutcome outcome = RequeueErrorFile(queueDirectory, relative);
    if (!outcome.problem.empty()) {
        fprintf(stderr, "msgrelay requeue: %s: %s\n", relative.c_str(), outcome.problem.c_str());
    }
    if (outcome.queued) {
        printf("requeued %s as %s\n", relative.c_str(), outcome.queuedAs.c_str());
    }
    return outcome.queued;
}

}  // namespace

int RunRequeue(const Arguments& args) {
    int status = kExitUsage;
    // Needs at least one NAME operand and takes any number of them.
    const auto options = ParseOptions(args, {}, "NAME...", 1, -1, &status);
    if (!options) {
        return status;
    }
    const std::string queueDirectory = QueueDirectory();
    // The census is taken once; every operand is matched against this single snapshot.
    const QueueCensus census = TakeQueueCensus(queueDirectory);
    int result = kExitOk;
    for (const std::string& name : options->operands) {
        // Zero matches and more than one match both count as failures; only exactly one match is
        // requeued. With several matches, the first path is shown as the form to use.
        const std::vector<std::string> found = MatchErrorFiles(name, census);
        if (found.empty()) {
            fprintf(stderr,
                    "msgrelay requeue: %s is not in the error queue (see msgrelay status)\n",
                    name.c_str());
            result = kExitFailure;
        } else if (found.size() > 1) {
            fprintf(stderr,
                    "msgrelay requeue: %s names %zu error-queue copies; name one by its "
                    "path, e.g. %s\n",
                    name.c_str(), found.size(), found.front().c_str());
            result = kExitFailure;
        } else if (!Requeue(queueDirectory, found.front())) {
            result = kExitFailure;
        }
    }
    // Every operand is tried even after a failure; any failure makes the exit status kExitFailure.
    return result;
}

}  // namespace msgrelay::cli
