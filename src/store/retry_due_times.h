// The times at which queue files waiting for a retry become due, as one route judges them.
//
// A route thread passes over every queued file again and again, about once a second when it is
// idle. A file that failed waits for its retry time, which only its [ErrorDetail] section tells;
// reading and parsing every waiting file on every pass made a deep queue of retries cost a
// large share of a processor for as long as it waited. The route therefore remembers, by file
// name, the due time it worked out when it last read the file (or when it wrote the failure
// itself) and leaves the file closed until then.
//
// The memory is only ever a lower bound: a file's due time moves later with every further
// failure (RetryCount and LastRetryTime only grow), so a remembered time may come too early
// (the file is read, found waiting, and remembered again) but never too late. A change of the
// route's retry settings may bring due times forward, so the memory is dropped with it. Nothing
// is kept on disk: a route that starts reads every file once in its first pass and so rebuilds
// the memory in one scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/retry_settings.h"
#include "store/store_time.h"

namespace msgrelay {

class RetryDueTimes {
public:
    // Remembers that `name` (a queue file, relative to the queue directory) is not due before
    // `due`. A time at or before `now` is not worth remembering.
    void Remember(std::string_view name, std::time_t due, std::time_t now);
    // True while `name` is known to wait past `now`. A remembered time that has come is
    // forgotten: the file is read again.
    bool Waiting(std::string_view name, std::time_t now);
    void Forget(std::string_view name);

    // The retry settings the due times are worked out with. Settings that differ from the last
    // ones drop every remembered time. The first call only records them.
    void UseSettings(const RetrySettings& settings);
    // Drops the times that have come (their files may have left the queue meanwhile, sent by
    // another thread or removed by hand), at most once every kTidyIntervalSeconds.
    void Tidy(std::time_t now);

    size_t Size() const { return due_.size(); }

    static constexpr std::time_t kTidyIntervalSeconds = 60;

private:
    // Looked up by the listed name as it stands, without a copy of it.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };

    std::unordered_map<std::string, std::time_t, NameHash, std::equal_to<>> due_;
    RetrySettings settings_;
    bool haveSettings_ = false;
    std::time_t lastTidy_ = 0;
};

// The time a file with this [ErrorDetail] bookkeeping becomes due under `settings`: 0 when it is
// due at once (no failure yet, or no LastRetryTime).
std::time_t RetryDueTime(uint32_t retryCount, const SmsDateTime& lastRetryTime,
                         const RetrySettings& settings);

}  // namespace msgrelay
