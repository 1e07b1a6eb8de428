// An auto-reset event: Set wakes one waiter, or the next one to wait when nobody waits.
#pragma once

#include <condition_variable>
#include <mutex>

namespace msgrelay::platform {

class AutoResetEvent {
public:
    void Set();
    // Waits until the event is set (and resets it) or `timeoutMs` passes. True when set.
    bool Wait(unsigned timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace msgrelay::platform
