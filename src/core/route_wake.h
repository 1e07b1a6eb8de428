// Route threads waiting idle between queue passes, and the notice that ends those waits as soon
// as there is new work: a message written into the outbound queue, or a shutdown.
//
// Each waiting route thread owns a RouteWake: an eventfd registered here for the object's
// lifetime. A queue pass calls PassBegins before it looks at the queue; when the pass found
// nothing to send, WaitIdle marks the thread waiting and polls its eventfd (and the link's
// socket) for up to the time-out. NotifyRouteThreads writes to the eventfd of every thread
// marked waiting and clears the mark. While no thread waits, a notice costs one atomic increment
// and one atomic load.
//
// A notice is never lost between a pass and its wait: one given after PassBegins (the pass may
// have listed the queue before the new file was there) ends the next WaitIdle at once. A notice
// given before PassBegins is not remembered: that pass sees the file itself, and its wait is not
// cut short. Nothing is left in the eventfd after a wait, so no wait ever ends on an old notice.
//
// A notice wakes every idle route, also those the message is not for. So that a stream of
// submissions to one route does not keep the others listing their queues for nothing, a thread
// woken by a notice less than 10 ms ago first waits out those 10 ms (watching only its socket).
#pragma once

#include <chrono>
#include <cstdint>

namespace msgrelay {

enum class IdleWaitEnd {
    kTimedOut,  // the time-out passed
    kWoken,     // a notice (or a shutdown) came
    kReadable,  // the watched socket became readable, or failed
};

class RouteWake {
public:
    RouteWake();
    ~RouteWake();
    RouteWake(const RouteWake&) = delete;
    RouteWake& operator=(const RouteWake&) = delete;

    // False when no eventfd could be made: WaitIdle then does not wait at all, and the caller
    // keeps a wait of its own.
    bool Usable() const { return eventFd_ >= 0; }

    // From here on a notice ends the next WaitIdle at once.
    void PassBegins();

    // Waits up to `ms` milliseconds for a notice or a shutdown (kWoken), or for `socket` to be
    // readable or fail (kReadable); a negative `socket` is not watched. A notice given since
    // PassBegins, or a shutdown already requested, ends it at once. Call it from the owning
    // thread only.
    IdleWaitEnd WaitIdle(int socket, unsigned ms);

private:
    friend void NotifyRouteThreads();

    int eventFd_ = -1;
    uint64_t seenNotices_ = 0;  // the notice count at PassBegins
    std::chrono::steady_clock::time_point lastWoken_{};  // the end of the last woken wait
    bool waiting_ = false;      // guarded by the registry's lock
};

// Ends the wait of every route thread waiting in WaitIdle, and the next wait of every thread
// whose pass began before this call. Called after a message was queued, and by RequestShutdown.
void NotifyRouteThreads();

// The route threads marked waiting right now.
unsigned RouteThreadsWaiting();

}  // namespace msgrelay
