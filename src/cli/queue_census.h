// What waits in the outbound queue tree, per route: the queue files (*.REQ) and the error-queue
// copies (*.ERR) beside them.
//
// The tree has the queue directory itself (messages no route has taken yet), one subdirectory
// per route and submitting account ("RT_-_<route>_-_<account>", with "###nnnn" overflow
// levels), and the delay queue (DELAYQ/<date>/<time>/). Route names in directory names have
// ':', '/' and '\' written as '-'.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace msgrelay::cli {

struct QueueCount {
    size_t queued = 0;                    // *.REQ
    std::vector<std::string> errorFiles;  // *.ERR, as paths relative to the queue directory
};

struct QueueCensus {
    QueueCount unrouted;                      // the queue directory itself
    std::map<std::string, QueueCount> routes;  // by the route part of the directory name
    QueueCount delayed;                       // DELAYQ
    QueueCount other;                         // any other subdirectory

    size_t TotalQueued() const;
    size_t TotalErrors() const;
};

// Counts the tree under `queueDirectory` (ending in "/").
QueueCensus TakeQueueCensus(const std::string& queueDirectory);

// A route id as it appears in a queue directory name.
std::string QueueDirectoryRouteName(const std::string& routeId);

}  // namespace msgrelay::cli
