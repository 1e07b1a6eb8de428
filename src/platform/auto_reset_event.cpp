#include "platform/auto_reset_event.h"

#include <chrono>

namespace msgrelay::platform {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::Wait(unsigned timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;  // the one waiter that saw it consumes it
    return true;
}

}  // namespace msgrelay::platform
