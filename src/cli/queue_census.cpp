/*
 * Walks the outbound queue tree and counts .req and .err files per bucket. Top-level files are
 * unrouted, route directories are grouped by route name, and DELAYQ and all other subdirectories
 * each form one bucket. Subdirectories are counted recursively through CountTree, which records
 * error files by path relative to the queue directory.
 */
#include "cli/queue_census.h"

#include <cctype>

#include "platform/files.h"

namespace msgrelay::cli {
namespace {

constexpr std::string_view kRoutePrefix = "RT_-_";
constexpr std::string_view kRouteSuffix = "_-_";

// Counts `dir` and every directory below it; error files are named relative to `base`.
void CountTree(const std::string& base, const std::string& relative, QueueCount* count) {
    // `relative` is "" or ends in "/", so both base + relative and relative + name join without a
    // separator of their own.
    const std::string dir = base + relative;
    count->queued += platform::ListDirectory(dir, "*.req").size();
    for (const std::string& name : platform::ListDirectory(dir, "*.err")) {
        count->errorFiles.push_back(relative + name);
    }
    for (const std::string& sub :
         platform::ListDirectory(dir, "*", platform::EntryKind::kDirectories)) {
        CountTree(base, relative + sub + "/", count);
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

size_t QueueCensus::TotalQueued() const {
    size_t total = unrouted.queued + delayed.queued + other.queued;
    for (const auto& [route, count] : routes) {
        total += count.queued;
    }
    return total;
}

size_t QueueCensus::TotalErrors() const {
    size_t total = unrouted.errorFiles.size() + delayed.errorFiles.size() + other.errorFiles.size();
    for (const auto& [route, count] : routes) {
        total += count.errorFiles.size();
    }
    return total;
}

// Each of ':', '/' and '\' becomes '-', e.g. "a:b/c" becomes "a-b-c".
std::string QueueDirectoryRouteName(const std::string& routeId) {
    std::string name = routeId;
    for (char& c : name) {
        if (c == ':' || c == '/' || c == '\\') {
            c = '-';
        }
    }
    return name;
}

QueueCensus TakeQueueCensus(const std::string& queueDirectory) {
    QueueCensus census;
    // Only files at the top level count as unrouted; each subdirectory goes to its own bucket
    // below.
    census.unrouted.queued = platform::ListDirectory(queueDirectory, "*.req").size();
    census.unrouted.errorFiles = platform::ListDirectory(queueDirectory, "*.err");
    for (const std::string& sub :
         platform::ListDirectory(queueDirectory, "*", platform::EntryKind::kDirectories)) {
        QueueCount* count = &census.other;
        // Checked before the route prefix; both checks ignore case.
        if (StartsWithNoCase(sub, "DELAYQ")) {
            count = &census.delayed;
        } else if (StartsWithNoCase(sub, kRoutePrefix)) {
            // "RT_-_<route>_-_<account>###nnnn": the route ends at the last "_-_".
            const std::string rest = sub.substr(kRoutePrefix.size());
            // e.g. "RT_-_r1_-_acct###0001" gives route "r1". All account directories of one route
            // add into one entry, and a name without "_-_" keeps the whole rest.
            const size_t end = rest.rfind(kRouteSuffix);
            count = &census.routes[end == std::string::npos ? rest : rest.substr(0, end)];
        }
        CountTree(queueDirectory, sub + "/", count);
    }
    return census;
}

}  // namespace msgrelay::cli
