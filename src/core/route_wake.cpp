#include "core/route_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/lifecycle.h"

namespace msgrelay {
namespace {

constexpr std::chrono::milliseconds kWokenPassSpacing{10};

struct Registry {
    std::mutex mutex;
    std::vector<RouteWake*> members;  // guarded by `mutex`
    // Threads marked waiting. Changed under `mutex`; read without it by a notice, which has
    // nothing to do while it is 0.
    std::atomic<unsigned> waiting{0};
    // Notices given so far. A thread that marked itself waiting and then finds this unchanged
    // since its pass began is seen by every later notice (both sides are sequentially
    // consistent), so no notice falls between the two.
    std::atomic<uint64_t> notices{0};
};

Registry& Shared() {
    static Registry* registry = new Registry;  // never destroyed: used until the process ends
    return *registry;
}

}  // namespace

RouteWake::RouteWake() : eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (eventFd_ >= 0) {
        Registry& registry = Shared();
        std::lock_guard lock(registry.mutex);
        registry.members.push_back(this);
    }
}

RouteWake::~RouteWake() {
    if (eventFd_ < 0) {
        return;
    }
    {
        Registry& registry = Shared();
        std::lock_guard lock(registry.mutex);
        registry.members.erase(std::find(registry.members.begin(), registry.members.end(), this));
    }
    close(eventFd_);
}

void RouteWake::PassBegins() {
    seenNotices_ = Shared().notices.load();
}

IdleWaitEnd RouteWake::WaitIdle(int socket, unsigned ms) {
    if (eventFd_ < 0) {
        return IdleWaitEnd::kTimedOut;
    }
    const auto sinceWoken = std::chrono::steady_clock::now() - lastWoken_;
    if (sinceWoken < kWokenPassSpacing && !ShutdownRequested()) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(kWokenPassSpacing - sinceWoken);
        pollfd watched{socket, POLLIN, 0};  // poll skips fd < 0: a plain pause then
        if (poll(&watched, 1, static_cast<int>(rest.count()) + 1) > 0) {
            return IdleWaitEnd::kReadable;
        }
    }
    Registry& registry = Shared();
    {
        std::lock_guard lock(registry.mutex);
        waiting_ = true;
        registry.waiting.fetch_add(1);
    }
    // RequestShutdown gives a notice after setting its flag: a thread that missed the notice
    // sees the flag.
    bool woken = registry.notices.load() != seenNotices_ || ShutdownRequested();
    IdleWaitEnd end = IdleWaitEnd::kTimedOut;
    if (!woken) {
        pollfd watched[2] = {{eventFd_, POLLIN, 0}, {socket, POLLIN, 0}};  // poll skips fd < 0
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready =
                poll(watched, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR && left.count() > 0) {
                continue;
            }
            if (ready > 0) {
                woken = watched[0].revents != 0;
                end = watched[1].revents != 0 ? IdleWaitEnd::kReadable : end;
            }
            break;
        }
    }
    {
        std::lock_guard lock(registry.mutex);
        if (waiting_) {
            waiting_ = false;
            registry.waiting.fetch_sub(1);
        } else {
            woken = true;  // a notice cleared the mark and wrote to the eventfd
        }
    }
    if (woken) {
        // Whatever a notice wrote was written under the lock taken above: taking it out now
        // leaves the eventfd empty for the next wait.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(eventFd_, &count, sizeof count);
        lastWoken_ = std::chrono::steady_clock::now();
    }
    return woken ? IdleWaitEnd::kWoken : end;
}

void NotifyRouteThreads() {
    Registry& registry = Shared();
    registry.notices.fetch_add(1);
    if (registry.waiting.load() == 0) {
        return;
    }
    std::lock_guard lock(registry.mutex);
    for (RouteWake* wake : registry.members) {
        if (wake->waiting_) {
            wake->waiting_ = false;
            registry.waiting.fetch_sub(1);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(wake->eventFd_, &one, sizeof one);
        }
    }
}

unsigned RouteThreadsWaiting() {
    return Shared().waiting.load();
}

}  // namespace msgrelay
