// What start-up creates and the supervision loop, the thread plan and shutdown share.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/auto_reset_event.h"
#include "platform/instance_section.h"

namespace msgrelay::app {

// The product banner: title and version.
inline constexpr const char* kProductBanner = "msgrelay " MSGRELAY_VERSION;

// The four listener sockets. A listener thread publishes its socket, or -1 when it gave up;
// start-up waits until every started listener has settled before it reports the ports. A
// socket published in place of another closes the other (a listener that moved ports).
class ListenerSlots {
public:
    enum Slot { kHttp, kHttps, kSmpp, kSmppTls, kCount };

    void Expect(Slot slot);
    void Publish(Slot slot, int socket);
    // Waits until every expected slot was published, or `timeoutMs`.
    void WaitSettled(unsigned timeoutMs);
    int Socket(Slot slot) const { return sockets_[slot].load(); }
    // The port the slot's socket listens on; 0 when it has none.
    unsigned Port(Slot slot) const;
    // Takes every socket out of its slot (-1 left behind) for shutdown to close.
    std::vector<int> TakeAll();

private:
    std::array<std::atomic<int>, kCount> sockets_{-1, -1, -1, -1};
    std::array<bool, kCount> expected_{};
    std::array<bool, kCount> settled_{};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Work that later subsystems hang on the supervision loop and the shutdown order. Each is
// optional; an empty one is skipped.
struct SupervisionHooks {
    std::function<void()> hourlyCleanup;        // log and data retention
    std::function<void()> reloadLists;          // address, preferred-route and sender lists
    std::function<void()> resetRoutingCache;    // empties the route cache
    std::function<void()> closeIdlePhpWorkers;  // every minute
    std::function<void()> flushCounters;        // every second and at shutdown
    std::function<void()> flushAccountFiles;    // quota and credit files, at shutdown
    std::function<void(bool all)> recheckLongMessageLocks;  // every second; all at shutdown
    std::function<void()> saveUniqueIdSeed;                 // at shutdown and by the alert scanner
};

struct GatewayState {
    platform::InstanceSection section;
    // One event per kind of inbound file (app/inbound_wake.h).
    platform::AutoResetEvent inboundSmsEvent;              // "in"
    platform::AutoResetEvent inboundReceiptEvent;          // "rec"
    platform::AutoResetEvent inboundUnresolvedReceiptEvent;  // "rct"
    ListenerSlots listeners;

    bool smppTlsAvailable = false;  // tlsshim loaded and initialised
    bool httpsAvailable = false;    // ... and a server certificate installed
    bool ipNotifyEnabled = false;   // [IPNotify] of MMSC.INI is not empty
    int mmsNotificationSocket = -1;

    std::atomic<bool> routingCacheResetRequested{false};
    std::atomic<bool> queueCacheScanned{false};
    std::string restartTrigger;  // ConfigurationUpdateTriggerRestart at start-up

    SupervisionHooks hooks;
};

}  // namespace msgrelay::app
