// Named auto-reset events shared by the gateway and the SMPP library inside one process. The
// registry maps kind + "\x1f" + instance to a reference-counted event; Create and Open take a
// reference, Close drops one, and the last Close removes the name, so a later Open of it fails
// as it would for an event nobody holds.
#include <map>
#include <mutex>
#include <string>

#include "acctstore/acctstore.h"
#include "platform/auto_reset_event.h"

struct InterfaceEvent {
    std::string name;
    int references = 0;  // guarded by the registry's mutex
    msgrelay::platform::AutoResetEvent event;
};

namespace msgrelay::acctstore {
namespace {

class EventRegistry {
public:
    InterfaceEvent* Acquire(const char* kind, const char* instance, bool create) {
        const std::string name = Name(kind, instance);
        std::lock_guard lock(mutex_);
        auto it = events_.find(name);
        if (it == events_.end()) {
            if (!create) {
                return nullptr;
            }
            auto* event = new InterfaceEvent;
            event->name = name;
            it = events_.emplace(name, event).first;
        }
        ++it->second->references;
        return it->second;
    }

    bool Set(const char* kind, const char* instance) {
        std::lock_guard lock(mutex_);
        auto it = events_.find(Name(kind, instance));
        if (it == events_.end()) {
            return false;
        }
        it->second->event.Set();
        return true;
    }

    void Release(InterfaceEvent* event) {
        std::lock_guard lock(mutex_);
        if (--event->references == 0) {
            events_.erase(event->name);
            delete event;
        }
    }

private:
    static std::string Name(const char* kind, const char* instance) {
        return std::string(kind != nullptr ? kind : "") + '\x1f' +
               (instance != nullptr ? instance : "");
    }

    std::mutex mutex_;
    std::map<std::string, InterfaceEvent*> events_;  // guarded by mutex_; owns the events
};

EventRegistry& Registry() {
    static EventRegistry registry;
    return registry;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

InterfaceEvent* CreateEventForInterface(const char* kind, const char* instance) {
    return Registry().Acquire(kind, instance, true);
}

InterfaceEvent* OpenEventForInterface(const char* kind, const char* instance) {
    return Registry().Acquire(kind, instance, false);
}

int SetEventForInterface(const char* kind, const char* instance) {
    return Registry().Set(kind, instance) ? 1 : 0;
}

int WaitForInterfaceEvent(InterfaceEvent* event, unsigned timeoutMs) {
    // The caller's reference keeps the event alive while it waits.
    return event != nullptr && event->event.Wait(timeoutMs) ? 1 : 0;
}

void CloseEventForInterface(InterfaceEvent* event) {
    if (event != nullptr) {
        Registry().Release(event);
    }
}

}  // extern "C"
