// Lines about what a server refuses under pressure (connections past a cap, no descriptor left,
// a full disk). Such refusals come in floods, so each kind writes at most one line a minute,
// saying how many refusals it stands for; the first refusal of a quiet spell is written at once.
// The line goes to the debug log and, because an operator must see it with debugging off, to the
// event log as a warning.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace msgrelay::servers {

// When the next line of one kind may be written. Pure: the caller passes the clock.
class RefusalRate {
public:
    explicit RefusalRate(uint64_t intervalMs = 60000) : intervalMs_(intervalMs) {}

    // Counts one refusal at `nowMs`. True when a line is due; `*count` then receives the refusals
    // the line stands for (this one and those counted silently since the last line).
    bool Count(uint64_t nowMs, uint64_t* count);

private:
    uint64_t intervalMs_;
    bool written_ = false;
    uint64_t lastLineMs_ = 0;
    uint64_t silent_ = 0;
};

class RefusalLog {
public:
    // `source`: the debug log's source of the lines.
    explicit RefusalLog(const char* source, uint64_t intervalMs = 60000)
        : source_(source), rate_(intervalMs) {}

    // One refusal described by `text`; written when due, as "`text` (N refused in the last
    // minute)" when it stands for more than one.
    void Refuse(std::string_view text);

private:
    const char* source_;
    std::mutex mutex_;
    RefusalRate rate_;  // guarded by mutex_
};

// A submission refused because its queue file could not be written: written at most once a
// minute for each server (`server`: "HTTP" or "SMPP"), naming the client and whether the queue
// directory's file system is full.
void LogUnwritableSubmission(std::string_view server, std::string_view client);

}  // namespace msgrelay::servers
