// The pool of long-lived php-cgi FastCGI workers. Each worker listens on a Unix socket made in
// its own private (0700) directory and handed to php-cgi as its descriptor 0; the bridge
// connects once, then removes the socket's name and the directory, so no other process on the
// host can reach a worker and run code through it. One request at a time per worker, on one
// kept connection. A worker is replaced five requests before PHP_FCGI_MAX_REQUESTS would make
// php-cgi end on its own, when its connection broke, and after any failed exchange; idle workers
// are closed by the minute tick.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "php/fastcgi_record.h"
#include "platform/unique_fd.h"

namespace msgrelay::php {

inline constexpr unsigned kMaxWorkers = 50;

enum class ExchangeResult {
    kAnswered,  // the worker answered; `output` is the script's CGI output
    kNotSent,   // nothing reached a worker: the script has not run and may run another way
    kFailed,    // the request reached a worker and no whole answer came back
};

struct ExchangeOutcome {
    ExchangeResult result = ExchangeResult::kNotSent;
    std::string output;
    std::string failure;  // for the log
};

struct ExchangeLimits {
    unsigned slots = 10;           // PHPMaxThreads, at most kMaxWorkers
    unsigned maxRequests = 50000;  // PHPMaxRequests as the pool uses it (at least 500)
    size_t outputLimit = 8u << 20;
    std::chrono::milliseconds acquireWait{5000};
    std::chrono::milliseconds firstByteWait{15000};
    std::chrono::milliseconds progressWait{5000};
    bool dumpRecords = false;  // PHPFastCGIDebug: every record in the debug log
};

class PhpWorkerPool {
public:
    // `environment`: what every worker gets beyond PHP_FCGI_MAX_REQUESTS ("NAME=value").
    PhpWorkerPool(std::string phpCgi, std::vector<std::string> environment);
    ~PhpWorkerPool();
    PhpWorkerPool(const PhpWorkerPool&) = delete;
    PhpWorkerPool& operator=(const PhpWorkerPool&) = delete;

    // Runs one request (parameters and body) on a free worker, starting one when the slot has
    // none; waits at most `limits.acquireWait` for a free slot.
    ExchangeOutcome Run(const CgiParams& params, std::string_view body,
                        const ExchangeLimits& limits);

    // Ends the workers not used for longer than `idle` (busy ones are left alone).
    void CloseIdle(std::chrono::seconds idle);
    // Ends every worker; waits for the ones serving a request.
    void CloseAll();

    // The process ids of the running workers, and how many workers were started so far.
    std::vector<pid_t> WorkerPids();
    unsigned WorkersStarted() const { return started_.load(); }

private:
    struct Slot {
        std::mutex lock;  // held for a whole exchange; only ever tried by requests
        platform::UniqueFd socket;
        std::atomic<pid_t> pid{-1};  // read without the lock by WorkerPids
        uint16_t requestId = 0;
        unsigned maxRequests = 0;
        unsigned requestCount = 0;
        std::chrono::steady_clock::time_point lastUsed{};
        std::chrono::milliseconds receiveWait{};  // the connection's receive time-out
    };

    Slot* Acquire(const ExchangeLimits& limits);
    void Release(Slot& slot);
    bool Start(Slot& slot, unsigned maxRequests);
    static void Stop(Slot& slot);
    static bool IsAlive(Slot& slot);
    ExchangeOutcome Exchange(Slot& slot, const CgiParams& params, std::string_view body,
                             const ExchangeLimits& limits);

    const std::string phpCgi_;
    const std::vector<std::string> environment_;
    std::array<Slot, kMaxWorkers> slots_;
    // Requests waiting for a free slot sleep here and are woken by each release.
    std::mutex freedLock_;
    std::condition_variable freed_;
    std::atomic<unsigned> waiters_{0};  // requests waiting on freed_ (a release only notifies
                                        // when there are some)
    std::atomic<unsigned> started_{0};
};

}  // namespace msgrelay::php
