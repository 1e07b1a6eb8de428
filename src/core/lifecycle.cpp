/*
 * Keeps the process-wide shutdown flag and the list of worker threads in one State object.
 * RequestShutdown sets the flag and wakes both WaitForShutdown callers and idle route threads.
 * StartWorkerThread runs a body on a new thread that counts itself in `active` until it ends.
 * JoinFinishedWorkers reaps threads that have finished while the gateway runs. WaitForWorkers
 * waits for the count to reach zero, then joins every thread still listed.
 */
#include "core/lifecycle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/debug_log.h"
#include "core/route_wake.h"
#include "core/thread_numbers.h"
#include "platform/fatal_signal.h"

namespace msgrelay {
namespace {

struct Worker {
    std::thread thread;
    // The thread sets this as its last step under the mutex, so JoinFinishedWorkers joins only
    // threads that are about to return.
    std::atomic<bool> finished{false};
};

// Everything the lifecycle shares, owned here and guarded by `mutex`.
struct State {
    std::atomic<bool> shutdown{false};
    std::atomic<unsigned> active{0};
    std::mutex mutex;
    std::condition_variable changed;  // shutdown requested or a worker finished
    std::list<std::unique_ptr<Worker>> workers;
};

State& Shared() {
    static State state;
    return state;
}

}  // namespace

bool ShutdownRequested() {
    return Shared().shutdown.load(std::memory_order_relaxed);
}

void RequestShutdown() {
    State& state = Shared();
    {
        // The flag is stored under the mutex so that WaitForShutdown cannot test it and then miss
        // the notification.
        std::lock_guard lock(state.mutex);
        state.shutdown.store(true);
    }
    state.changed.notify_all();
    NotifyRouteThreads();  // route threads waiting idle on their links
}

bool WaitForShutdown(unsigned ms) {
    State& state = Shared();
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return state.shutdown.load(); });
}

unsigned ActiveThreadCount() {
    return Shared().active.load();
}

bool StartWorkerThread(std::string name, std::function<void()> body) {
    State& state = Shared();
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    // Counted before the thread starts, so WaitForWorkers cannot see zero while a new thread is
    // still starting.
    state.active.fetch_add(1);
    try {
        // The thread uses the raw Worker pointer. The list owns the Worker and removes it only to
        // join its thread, so the pointer outlives the thread.
        raw->thread = std::thread([&state, raw, name = std::move(name), body = std::move(body)] {
            platform::EnsureAlternateSignalStack();
            AssignThreadNumber(name);
            // An exception must not take the process down with it: the thread ends, said why.
            try {
                body();
            } catch (const std::exception& e) {
                DebugLogF("StartWorkerThread", "%s ended by an exception: %s", name.c_str(),
                          e.what());
            } catch (...) {
                DebugLogF("StartWorkerThread", "%s ended by an exception", name.c_str());
            }
            ReleaseThreadNumber();
            {
                std::lock_guard lock(state.mutex);
                state.active.fetch_sub(1);
                raw->finished.store(true);
            }
            state.changed.notify_all();
        });
    } catch (const std::system_error&) {
        // std::thread reports a failed start with system_error. The count is undone and no Worker
        // is kept.
        state.active.fetch_sub(1);
        return false;
    }
    // Added after the thread started, possibly after it already finished; its finished flag still
    // lets the next JoinFinishedWorkers reap it.
    std::lock_guard lock(state.mutex);
    state.workers.push_back(std::move(worker));
    return true;
}

void WaitForWorkers(unsigned stepMs, const std::function<void(unsigned)>& onStep) {
    State& state = Shared();
    {
        std::unique_lock lock(state.mutex);
        while (state.active.load() != 0) {
            // Wakes on each change or every stepMs. onStep runs without the lock, so it may log or
            // call functions here that take the mutex.
            state.changed.wait_for(lock, std::chrono::milliseconds(stepMs));
            const unsigned active = state.active.load();
            if (active != 0 && onStep) {
                lock.unlock();
                onStep(active);
                lock.lock();
            }
        }
    }
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(state.mutex);
        workers.swap(state.workers);
    }
    for (auto& worker : workers) {
        worker->thread.join();
    }
}

void JoinFinishedWorkers() {
    State& state = Shared();
    std::list<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard lock(state.mutex);
        for (auto it = state.workers.begin(); it != state.workers.end();) {
            if ((*it)->finished.load()) {
                finished.splice(finished.end(), state.workers, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : finished) {
        worker->thread.join();
    }
}

void ResetShutdownForTesting() {
    Shared().shutdown.store(false);
}

}  // namespace msgrelay
