// ThreadProcessSMPPReceiveAsyncQ: threads that hand the messages waiting in the library's
// receive queue to the receive callback, so a slow inbound write never holds up the link that
// acknowledges them. The library signals the event "SmppReceiveAsync" of the route's section
// whenever it queues a message; between signals a thread looks again every 5 seconds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "routing/route_list.h"
#include "routing/smpp_api.h"
#include "routing/smpp_receiver.h"

namespace msgrelay::routing {
namespace {

constexpr const char* kLogName = "ThreadProcessSMPPReceiveAsyncQ";
constexpr const char* kEventKind = "SmppReceiveAsync";
constexpr unsigned kIdleLookMs = 5000;
constexpr unsigned kStartWaitMs = 60000;
constexpr unsigned kStopWaitMs = 15000;

// The receive-queue threads of one route.
struct QueueThreads {
    std::string section;
    std::mutex mutex;  // guards running and started, and the event creation
    std::condition_variable changed;
    unsigned running = 0;
    std::atomic<bool> stop{false};
};

std::mutex tableMutex;
std::map<std::string, std::shared_ptr<QueueThreads>> routes;  // by section; guarded

bool Stopping(const QueueThreads& threads) {
    return threads.stop.load(std::memory_order_acquire) || ShutdownRequested();
}

void RunQueueThread(const std::shared_ptr<QueueThreads>& threads) {
    InterfaceEvent* event = nullptr;
    {
        std::lock_guard lock(threads->mutex);
        event = CreateEventForInterface(kEventKind, threads->section.c_str());
        ++threads->running;
        threads->changed.notify_all();
    }
    DebugLogF(kLogName, "Started for %s", threads->section.c_str());
    while (!Stopping(*threads)) {
        const SmppApi& api = GetSmppApi();
        if (api.receiveFromAsyncQ != nullptr) {
            api.receiveFromAsyncQ(threads->section.c_str());
        }
        if (event == nullptr) {
            WaitForShutdown(100);
            continue;
        }
        // The five-second look is taken in one-second slices so that a stop or the gateway's
        // shutdown is seen within a second.
        for (unsigned waited = 0; waited < kIdleLookMs && !Stopping(*threads); waited += 1000) {
            if (WaitForInterfaceEvent(event, 1000) != 0) {
                break;
            }
        }
    }
    std::lock_guard lock(threads->mutex);
    if (event != nullptr) {
        CloseEventForInterface(event);
    }
    --threads->running;
    threads->changed.notify_all();
    DebugLogF(kLogName, "Ended for %s", threads->section.c_str());
}

}  // namespace

bool StartSmppReceiveQueueThreads(const std::string& routeId, unsigned count) {
    const std::string section = RouteSectionOf(routeId);
    std::shared_ptr<QueueThreads> threads;
    {
        std::lock_guard lock(tableMutex);
        auto& slot = routes[section];
        if (!slot || slot->stop.load()) {
            slot = std::make_shared<QueueThreads>();
            slot->section = section;
        }
        threads = slot;
    }
    for (unsigned i = 0; i < count; ++i) {
        StartWorkerThread(kLogName, [threads] { RunQueueThread(threads); });
    }
    std::unique_lock lock(threads->mutex);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (threads->running == 0 && !ShutdownRequested() &&
           std::chrono::steady_clock::now() < deadline) {
        threads->changed.wait_for(lock, std::chrono::seconds(1));
    }
    return threads->running > 0;
}

bool StopSmppReceiveQueueThreads(const std::string& routeId) {
    const std::string section = RouteSectionOf(routeId);
    std::shared_ptr<QueueThreads> threads;
    {
        std::lock_guard lock(tableMutex);
        const auto it = routes.find(section);
        if (it == routes.end()) {
            return true;
        }
        threads = it->second;
        routes.erase(it);
    }
    threads->stop.store(true, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    std::unique_lock lock(threads->mutex);
    while (threads->running > 0 && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        // Auto-reset: each signal wakes one thread, so signal until all have gone.
        SetEventForInterface(kEventKind, section.c_str());
        lock.lock();
        threads->changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return threads->running == 0;
}

}  // namespace msgrelay::routing
