/*
 * Starts the per-route dispatch threads by walking the Modem<n> keys, reading each route's
 * transmitter and receiver counts, and taking one lock file per thread before launching it. The
 * held lock travels into the thread inside RouteThreadStart, and ThreadProcessModem deletes the
 * file when the dispatch loop returns. The virtual SMSC thread takes the same path under route
 * number 0.
 */
#include "app/route_threads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/libraries.h"
#include "app/setting_keys.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "routing/dispatch_rules.h"
#include "routing/dispatch_thread.h"
#include "routing/smpp_link.h"

namespace msgrelay::app {

unsigned RouteThreadCountValue(const std::string& value) {
    // Requiring a leading digit makes values such as "-3" or " 5" count as 1 instead of going
    // through strtoul's sign and space handling.
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
        return 1;
    }
    // Capped before anything is made for the threads: a mistyped count must not leave a lock
    // file per unit of it.
    const unsigned long count = std::strtoul(value.c_str(), nullptr, 10);
    // For "12abc", strtoul stops at 'a' and gives 12, which is then cut down to
    // kMaxConnectionsPerRoute if it is larger.
    return static_cast<unsigned>(std::min<unsigned long>(count, routing::kMaxConnectionsPerRoute));
}

unsigned StartRouteThreads(bool atStartup, GatewayState& state, const RouteThreadBody& body) {
    const unsigned scanLimit = atStartup ? 200 : 0;
    const std::string statsDirectory = StatsDirectory();
    unsigned started = 0;
    bool previousPresent = true;
    // At start-up, keys 1 to 200 are always read, and 201 and beyond only while the previous key
    // is set. Later calls, with a limit of 0, stop at the first empty key: with Modem1 and Modem3
    // set, only Modem1 is seen.
    for (unsigned n = 1; n <= scanLimit || previousPresent; ++n) {
        const std::string route = GatewaySetting(AppKey("Modem").Numbered(n));
        previousPresent = !route.empty();
        if (!previousPresent) {
            continue;
        }
        // The key's value names the route; its section holds the route's own keys.
        const std::string section = RouteSectionName(route);
        const unsigned transmitters =
            RouteThreadCountValue(SmsIniString(section, AppKey("TransmitterCount")));
        const unsigned receivers = RouteThreadCountValue(SmsIniString(section, AppKey("ReceiverCount")));
        // With TransmitterCount 2 and ReceiverCount 3, three threads numbered 1 to 3 are
        // considered.
        const unsigned count = std::max({transmitters, receivers, 1u});
        for (unsigned t = 1; t <= count; ++t) {
            const std::string lockPath =
                statsDirectory + "ROUTE-" + std::to_string(n) + "-" + std::to_string(t) + ".LCK";
            // A held lock means the thread already runs, which lets the scan made each minute
            // repeat without starting duplicates.
            platform::LockFile lock = platform::LockFile::TryAcquire(lockPath);
            if (!lock.Held()) {
                continue;  // that route thread is running
            }
            RouteThreadStart start;
            start.argument = lockPath + "," + std::to_string(n) + "," + std::to_string(t);
            start.routeNumber = n;
            start.threadNumber = t;
            start.lock = std::move(lock);
            const RouteThreadBody run = body ? body : RouteThreadBody(ThreadProcessModem);
            // The start record sits behind a shared_ptr so that the lambda's captures are
            // copyable; the body receives the record by move.
            auto shared = std::make_shared<RouteThreadStart>(std::move(start));
            if (!StartWorkerThread("ThreadProcessModem",
                                   [run, shared] { run(std::move(*shared)); })) {
                // A thread that failed to start is not counted; a later scan tries it again if its
                // lock is free.
                continue;
            }
            ++started;
            // Only threads started after start-up, and only once per route (thread 1), ask for a
            // routing cache reset; the supervision loop clears the flag when it handles it.
            if (!atStartup && t == 1) {
                state.routingCacheResetRequested.store(true);
            }
        }
    }
    return started;
}

bool StartVirtualSmscThread() {
    const std::string lockPath = StatsDirectory() + "ROUTE-0-1.LCK";
    platform::LockFile lock = platform::LockFile::TryAcquire(lockPath);
    if (!lock.Held()) {
        return false;  // running already
    }
    auto start = std::make_shared<RouteThreadStart>();
    start->argument = lockPath + ",0,1";
    start->routeNumber = 0;
    start->threadNumber = 1;
    start->lock = std::move(lock);
    return StartWorkerThread("ThreadProcessModem",
                             [start] { ThreadProcessModem(std::move(*start)); });
}

namespace {

// tlsshim is loaded when the first route asks for TLS, not before.
routing::RouteTlsApi LoadRouteTlsApi() {
    const RuntimeLibrary& library = TlsLibrary();
    routing::RouteTlsApi api;
    api.initSession = library.Get<decltype(api.initSession)>("sslInitSession");
    api.freeSession = library.Get<decltype(api.freeSession)>("sslFreeSession");
    return api;
}

}  // namespace

void ThreadProcessModem(RouteThreadStart start) {
    DebugLogF("ThreadProcessModem", "Route thread %s started", start.argument.c_str());
    // Setting the provider does not load tlsshim; that happens only when a route calls
    // LoadRouteTlsApi.
    routing::SetRouteTlsProvider(&LoadRouteTlsApi);
    routing::RunRouteDispatchThread(start.routeNumber, start.threadNumber);
    // Only the holder may delete its lock file; the next start recreates it.
    start.lock.Remove();
}

}  // namespace msgrelay::app
