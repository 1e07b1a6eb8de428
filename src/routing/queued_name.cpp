/*
 * Splits a queue-relative file name once into directory, bare name, folded cache key and segment
 * name, and rebuilds paths from it under a queue root.
 */
#include "routing/queued_name.h"

namespace msgrelay {

QueuedName QueuedName::Parse(std::string_view relative) {
    QueuedName name;
    name.relative = std::string(relative);
    // The last slash splits: "a/b/M1.req" gives directory "a/b/" and bare "M1.req"; without a
    // slash the directory stays empty.
    const size_t slash = relative.rfind('/');
    if (slash != std::string_view::npos) {
        name.directory = std::string(relative.substr(0, slash + 1));
        relative.remove_prefix(slash + 1);
    }
    name.bare = std::string(relative);
    name.cacheKey = FoldRouteCacheKey(name.relative);
    name.segment = ParseSegmentName(name.bare);
    return name;
}

namespace {

std::string WithSlash(const std::string& directory) {
    // Adds "/" only when missing, so roots "/q" and "/q/" both give "/q/"; an empty root stays
    // empty.
    return directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

}  // namespace

std::string QueuedName::DirectoryIn(const std::string& queueRoot) const {
    return WithSlash(queueRoot) + directory;
}

std::string QueuedName::PathIn(const std::string& queueRoot) const {
    return WithSlash(queueRoot) + relative;
}

std::string FoldRouteCacheKey(std::string_view relative) {
    std::string key(relative);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

}  // namespace msgrelay
