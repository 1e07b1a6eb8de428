#include "app/gateway.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "accounts/account_flush.h"
#include "accounts/accounting_transport.h"
#include "acctstore/acctstore.h"
#include "alerts/alert_mail_worker.h"
#include "alerts/event_alert.h"
#include "app/crash_report.h"
#include "app/data_directory.h"
#include "app/db_integrity.h"
#include "app/gateway_state.h"
#include "app/inbound_wake.h"
#include "app/libraries.h"
#include "app/route_threads.h"
#include "app/setting_keys.h"
#include "app/startup_report.h"
#include "app/supervisor.h"
#include "app/thread_plan.h"
#include "app/user_flags.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "php/php_bridge.h"
#include "platform/clock.h"
#include "platform/event_sink.h"
#include "platform/files.h"
#include "platform/shutdown_signals.h"
#include "routing/lock_sweep.h"
#include "routing/route_cache.h"
#include "routing/route_lists.h"
#include "routing/smpp_link_registry.h"
#include "servers/http/address_lists.h"
#include "servers/http_client/curl_util.h"
#include "servers/http_client/tls_calls.h"
#include "store/activity_log.h"
#include "store/data_retention.h"
#include "store/log_retention.h"
#include "store/skipped_links.h"
#include "store/staging_wake.h"
#include "store/stat_counters.h"
#include "store/store_time.h"
#include "store/unique_ids.h"

namespace msgrelay::app {
namespace {

// Names the settings file to acctstore, creating it empty when missing. SMSGW.INI holds SMSC
// credentials, so a new one is readable by the gateway's account only.
void UseSettingsFile(const std::string& path, void (*setFilename)(const char*)) {
    platform::UniqueFd fd(
        open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode));
    setFilename(path.c_str());
}

// Step 16: the listeners have had their chance to bind; say which ports they use.
void AnnounceService(GatewayState& state) {
    state.listeners.WaitSettled(2000);
    struct Listener {
        ListenerSlots::Slot slot;
        const char* debugFormat;
        const char* eventFormat;
    };
    static const Listener kListeners[] = {
        {ListenerSlots::kHttp, "Web server started on port number %u", "  Using web port %u."},
        {ListenerSlots::kHttps, "SSL Web server started on port number %u",
         "  Using web SSL port %u."},
        {ListenerSlots::kSmpp, "SMPP server started on port number %u", "  Using SMPP port %u."},
        {ListenerSlots::kSmppTls, "SSL SMPP server started on port number %u",
         "  Using SMPP SSL port %u."},
    };
    std::string event = std::string(kProductBanner) + " service started.";
    for (const auto& listener : kListeners) {
        if (state.listeners.Socket(listener.slot) < 0) {
            continue;
        }
        const unsigned port = state.listeners.Port(listener.slot);
        if (listener.slot == ListenerSlots::kHttp) {
            DebugLogF("main", "%s Web server started on port number %u", kProductBanner, port);
        } else {
            DebugLogF("main", listener.debugFormat, port);
        }
        char part[64];
        snprintf(part, sizeof part, listener.eventFormat, port);
        event += part;
    }
    ReportEventAlert(platform::kEventInformation, event);
}

// The message store's share of the supervision loop: counters flushed every second, logs and
// work data past their retention removed every hour, the unique-id counter saved at shutdown
// (and every minute by the alert scanner).
void InstallStoreHooks(SupervisionHooks& hooks) {
    InstallSkippedLinkReport();
    hooks.flushCounters = FlushCounters;
    hooks.saveUniqueIdSeed = [] { SaveUniqueIdSeed(); };
    // Long messages: SMSC lock files whose segments are all gone are swept every second (each
    // entry after 15 s), and all of them at shutdown.
    hooks.recheckLongMessageLocks = [](bool all) { SweepLockFiles(all); };
    hooks.hourlyCleanup = [] {
        CleanOldLogs(LocalNow());
        RunDataRetentionCleanup(std::time(nullptr));
    };
}

// The accounts' share: the flush thread writes the per-account quota and credit files twice a
// second; what the last submissions charged is written once more when every worker has stopped.
void InstallAccountHooks(SupervisionHooks& hooks) {
    hooks.flushAccountFiles = [] {
        accounts::FlushUserQuotaFiles();
        accounts::FlushUserCreditFiles();
    };
}

// Routing's share: the routing and preferred-sender lists are read again after SMSGW.INI
// changed, and a change of either empties the route cache (the cache's reset logs its own
// lines).
void InstallRoutingHooks(GatewayState& state) {
    state.hooks.reloadLists = [&state] {
        // The web server's allowed and blocked lists, then routing's lists.
        http::LoadAllowedList();
        http::LoadBlockedList();
        LoadPreferredRouteList();
        LoadPreferredSenderList();
        if (TakeRoutingChanged()) {
            state.routingCacheResetRequested.store(true);
        }
    };
    state.hooks.resetRoutingCache = [] { RouteCacheReset(); };
}

// What the alert mails still waiting at a stop get: a mail that is not through by then is cut.
constexpr std::chrono::milliseconds kAlertMailDrain{15000};

// [SMSGW] ShutdownTimeout: seconds the SMSC links get at a stop to finish in order.
constexpr long kDefaultShutdownTimeoutSeconds = 10;
constexpr long kMaxShutdownTimeoutSeconds = 3600;

uint64_t ShutdownTimeoutMs() {
    const std::string value = GatewaySetting(AppKey("ShutdownTimeout"));
    long seconds = value.empty() ? kDefaultShutdownTimeoutSeconds : ParseNumberSetting(value);
    seconds = std::clamp(seconds, 0L, kMaxShutdownTimeoutSeconds);
    return static_cast<uint64_t>(seconds) * 1000;
}

// Waits for every worker thread to end. Links to SMSCs get ShutdownTimeout to settle what is in
// flight and unbind; an SMSC that stopped answering would hold its thread for minutes, so the
// links still open then are cut and their threads end at once, leaving what the SMSC did not
// answer queued.
void WaitForWorkersBounded() {
    const uint64_t cutAt = platform::MonotonicMs() + ShutdownTimeoutMs();
    bool cut = false;
    WaitForWorkers(200, [&](unsigned active) {
        if (!cut && platform::MonotonicMs() >= cutAt) {
            cut = true;
            const size_t links = routing::CutSmscLinks();
            DebugLogF("Shutdown", "%u threads still running: %zu SMSC and client links cut", active, links);
        }
    });
}

void Shutdown(GatewayState& state) {
    RequestShutdown();
    // Shutting a listening socket down stops its listener at once, also when the listener holds
    // the socket under another descriptor.
    for (const int socket : state.listeners.TakeAll()) {
        shutdown(socket, SHUT_RDWR);
        close(socket);
    }
    if (state.mmsNotificationSocket >= 0) {
        close(state.mmsNotificationSocket);
        state.mmsNotificationSocket = -1;
    }
    SetAllInboundWakeEvents(state);
    WakeStagingThreads();  // the bulk and delay threads

    WaitForWorkersBounded();
    accounts::CloseAccountingConnections();
    php::ClosePhpWorkers();

    if (state.hooks.recheckLongMessageLocks) {
        state.hooks.recheckLongMessageLocks(true);
    }
    if (state.hooks.flushAccountFiles) {
        state.hooks.flushAccountFiles();
    }
    if (state.hooks.flushCounters) {
        state.hooks.flushCounters();
    }
    if (state.hooks.saveUniqueIdSeed) {
        state.hooks.saveUniqueIdSeed();
    }

    ReportEventAlert(platform::kEventInformation,
                     std::string(kProductBanner) + " service stopped.");
    // The mails still waiting (the stop notice among them) get a bounded time; a mail server
    // that does not answer cannot hold the stop.
    alerts::StopAlertMailWorker(kAlertMailDrain);
    DebugLog("Shutdown", "Closing log files");
    CloseActivityLogs();
    CloseDebugLog();

    if (const DbBridgeApi db = BindDbBridgeApi(DbBridgeLibrary()); db.messageIdCloseAll) {
        db.messageIdCloseAll();
    }
    SMSCMessageIdCloseAll();
    CloseCounters();
    if (const TlsApi tls = BindTlsApi(TlsLibrary()); state.smppTlsAvailable && tls.termLib) {
        tls.termLib();
    }
    state.section.Close();
    fprintf(stderr, "Shutdown complete!\n");
}

}  // namespace

int RunGateway() {
    umask(027);
    platform::BlockShutdownSignals();

    // 1. The settings files, in a data directory the gateway can use.
    if (!DataDirectoriesUsable()) {
        return -1;
    }
    // libcurl's global set-up is not safe beside other threads: done before any starts.
    http_client::EnsureCurlInitialised();
    const std::string dataDirectory = ProgramDataDirectory();
    UseSettingsFile(dataDirectory + "SMSGW.INI", SMSIniSetFilename);
    UseSettingsFile(dataDirectory + "MMSC.INI", MMSCIniSetFilename);

    // 2. Signals, crash report, events.
    platform::ShutdownSignalThread signals;
    signals.Start([](int) {
        DebugLog("HandlerRoutine", "Initiating shutdown...");
        RequestShutdown();
    });
    InstallCrashReport();
    GatewayState state;

    // 3. Only one gateway per section name on this machine.
    int error = 0;
    switch (state.section.Open(platform::InstanceSectionName(), &error)) {
        case platform::InstanceSection::OpenResult::kOk:
            break;
        case platform::InstanceSection::OpenResult::kAlreadyActive:
            fprintf(stderr, "%s is already active on this workstation.\n", kProductBanner);
            return -1;
        case platform::InstanceSection::OpenResult::kCreateFailed:
            fprintf(stderr, "Error %d creating shared memory area!\n", error);
            return -1;
        case platform::InstanceSection::OpenResult::kMapFailed:
            fprintf(stderr, "Error %d opening shared memory area!\n", error);
            return -1;
    }
    std::string syslogProblem;
    const EventLogIdentity eventLog = ReadEventLogIdentity(&syslogProblem);
    platform::SyslogSink syslogSink(eventLog.ident, eventLog.facility);
    SetEventSink(&syslogSink);

    // 5. Global settings; 6. counters.
    LoadGlobalSettings();
    const auto settings = Settings();
    ReportStart();
    ReportSettingsWarnings();
    if (!syslogProblem.empty()) {
        Say("warning: " + syslogProblem);
    }
    // Alerts are mailed from their own thread from here on.
    alerts::StartAlertMailWorker();
    DebugLog("main", "Before InitStatCounters");
    InitStatCounters();
    DebugLog("main", "After InitStatCounters");
    // Long messages' lock files a run killed before its clean-up left behind.
    if (const size_t swept = SweepLeftoverLockFiles(QueueDirectory()); swept != 0) {
        DebugLogF("main", "Removed %zu SMSC lock files left by an earlier run", swept);
    }
    InstallStoreHooks(state.hooks);
    InstallAccountHooks(state.hooks);
    // The PHP bridge's share: workers idle past PHPProcessIdleTimeout end on the minute tick.
    state.hooks.closeIdlePhpWorkers = php::CloseIdlePhpWorkers;
    InstallRoutingHooks(state);
    // Inbound files wake the threads that process them.
    InstallInboundWakeEvents(state);

    // 7. MMS notifications over IP.
    {
        char section[16384];
        state.ipNotifyEnabled = IniGetProfileSection((dataDirectory + "MMSC.INI").c_str(),
                                                     "IPNotify", section, sizeof section) > 0;
    }

    // 8. TLS.
    if (const TlsApi tls = BindTlsApi(TlsLibrary()); tls.initLib && tls.initLib() != 0) {
        state.smppTlsAvailable = true;
        state.httpsAvailable = tls.serverCertExists() != 0;
        // Readers of responses on a caller's own TLS connection go through tlsshim too.
        const RuntimeLibrary& library = TlsLibrary();
        http_client::SetClientTlsCalls(
            {library.Get<decltype(http_client::ClientTlsCalls::recv)>("sslRecv"),
             library.Get<decltype(http_client::ClientTlsCalls::dataPending)>("sslDataPending")});
    }

    // 9. Protocol libraries.
    LoadProtocolLibraries(settings->debug && !settings->noDebugProtocol);

    // 10. Accounts' receive markers. 11. dbbridge. 12. Today's message-id databases.
    SyncReceiveFlags();
    OpenOutboundLog();
    DbBridgeLibrary();
    DebugLog("main", "Before CheckDatabaseIntegrity");
    CheckDatabaseIntegrity(true);
    DebugLog("main", "After CheckDatabaseIntegrity");

    // 14. (Extra HTTP arguments: the submission reads ExtraHttpArgList itself.)

    // 15. Listeners, counters, queue cache; 16. announce; 17. the rest, then the routes.
    if (!StartEarlyThreads(state)) {
        Shutdown(state);
        return -1;
    }
    AnnounceService(state);
    ReportListeners(state.listeners);
    ReportWebServerReach();
    StartLateThreads(state);
    // The lists are in place before the first route thread asks about a message.
    LoadPreferredRouteList();
    LoadPreferredSenderList();
    TakeRoutingChanged();
    StartRouteThreads(true, state);
    ReportRoutes();

    // 18. Supervise until told to stop.
    state.restartTrigger = GatewaySetting(AppKey("ConfigurationUpdateTriggerRestart"), {}, 51);
    ReportReady();
    RunSupervisionLoop(state);

    Shutdown(state);
    signals.Stop();
    return 0;
}

}  // namespace msgrelay::app
