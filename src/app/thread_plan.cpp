/*
 * Starts the gateway's long-lived threads in two phases, each thread through StartWorkerThread
 * with a name and a body. StartEarlyThreads starts the web server, then the SMPP server when
 * pdulink is loaded, then the counter flush, and, with the queue cache enabled, waits until that
 * cache has been scanned. Each server declares its listener slots in state.listeners with Expect
 * before it can Publish sockets into them. StartLateThreads reads settings through GatewaySetting
 * to choose the optional threads, and gives subsystems without a body the IdleUntilShutdown loop.
 * The lambdas capture the GatewayState by reference, so it has to stay alive as long as those
 * threads run.
 */
#include "app/thread_plan.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "accounts/account_flush.h"
#include "accounts/queue_limits.h"
#include "admin/admin_rows.h"
#include "admin/lists_handler.h"
#include "admin/provisioning_handler.h"
#include "app/alert_scanner.h"
#include "app/inbound_wake.h"
#include "app/libraries.h"
#include "app/route_threads.h"
#include "app/setting_keys.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "inbound/inbound_threads.h"
#include "php/php_bridge.h"
#include "php/php_local_call.h"
#include "php/php_rows.h"
#include "servers/http/handler_table.h"
#include "servers/http/http_server.h"
#include "servers/http_client/php_shortcut.h"
#include "servers/pap/pap_rows.h"
#include "servers/smpp/smpp_server.h"
#include "store/bulk_queue.h"
#include "store/delay_queue.h"
#include "store/queue_cache.h"

namespace msgrelay::app {
namespace {

// The loop of a thread whose subsystem has not landed: it only honours shutdown.
void IdleUntilShutdown() {
    // The body is empty, so the thread only waits; the loop ends as soon as WaitForShutdown
    // returns true.
    while (!WaitForShutdown(1000)) {
    }
}

bool StartIdle(const char* name) {
    // Returns StartWorkerThread's result, but no caller in this file looks at it.
    return StartWorkerThread(name, IdleUntilShutdown);
}

int BindMmsNotificationSocket() {
    // SOCK_CLOEXEC keeps the descriptor from passing to any program this process executes.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2948);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // On a failed bind the error number is logged and the socket is closed so it does not leak.
    // The caller gets -1 and then starts no receiving thread.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        DebugLogF("main",
                  "Error %d binding to UDP Server socket 2948 to listen for MMS Notifications "
                  "over IP",
                  errno);
        close(fd);
        return -1;
    }
    DebugLog("main", "Listen for MMS Notifications over IP active");
    return fd;
}

// Rows 1 and 2: the web server's listeners, with tlsshim's server calls when TLS is available.
bool StartWebServer(GatewayState& state) {
    http::HttpServerOptions options;
    options.banner = kProductBanner;
    // The TLS entry points are looked up by name only when the TLS library is present; otherwise
    // they keep their default values.
    if (state.smppTlsAvailable) {
        const RuntimeLibrary& tls = TlsLibrary();
        options.tls.accept = tls.Get<decltype(options.tls.accept)>("sslAcceptSession");
        options.tls.send = tls.Get<decltype(options.tls.send)>("sslSend");
        options.tls.recv = tls.Get<decltype(options.tls.recv)>("sslRecv");
        options.tls.pending = tls.Get<decltype(options.tls.pending)>("sslDataPending");
        options.tls.free = tls.Get<decltype(options.tls.free)>("sslFreeSession");
    }
    // tlsAvailable tells the server whether the TLS calls exist, and tlsServer whether it should
    // also open the HTTPS listener.
    options.tlsAvailable = state.smppTlsAvailable;
    options.tlsServer = state.httpsAvailable;
    // The slot is declared before the server starts, so a Publish from the server's thread always
    // finds a slot that is already expected.
    state.listeners.Expect(ListenerSlots::kHttp);
    options.publishPlain = [&state](int socket) {
        state.listeners.Publish(ListenerSlots::kHttp, socket);
    };
    // The HTTPS slot and its publisher exist only when HTTPS is available; otherwise publishTls is
    // left unset.
    if (state.httpsAvailable) {
        state.listeners.Expect(ListenerSlots::kHttps);
        options.publishTls = [&state](int socket) {
            state.listeners.Publish(ListenerSlots::kHttps, socket);
        };
    }
    // The features that answer on the web server, before its first request.
    http::RegisterHandlerRows(admin::AdminHandlerRows());
    // Every table of handler rows is registered before StartHttpServer, so the first request can
    // already reach all of them.
    http::RegisterHandlerRows(pap::PapHandlerRows());
    http::RegisterHandlerRows(admin::ProvisioningHandlerRows());
    http::RegisterHandlerRows(admin::ListHandlerRows());
    // The server software string is set before the PHP rows are registered and the server starts.
    php::SetPhpServerSoftware(kProductBanner);
    http::RegisterHandlerRows(php::PhpHandlerRows());
    http_client::SetLocalPhpRunner(php::RunLocalPhpPage);
    // The options, including the publishing lambdas, are moved into the server.
    return http::StartHttpServer(std::move(options));
}

// Rows 3 and 4: the SMPP server's listeners, with pdulink's server calls and, when TLS is
// available, tlsshim's.
bool StartSmppServer(GatewayState& state) {
    // Every server call below is fetched from pdulink by its exported name. StartEarlyThreads
    // calls this only when pdulink is loaded.
    const RuntimeLibrary& pdulink = Protocols().pdulink;
    smppsrv::SmppServerOptions options;
    options.banner = kProductBanner;
    smppsrv::SmppServerApi& api = options.api;
    api.waitForLogin = pdulink.Get<decltype(api.waitForLogin)>("SMPPServerWaitForLogin");
    api.acceptLogin = pdulink.Get<decltype(api.acceptLogin)>("SMPPServerAcceptLogin");
    api.rejectLogin = pdulink.Get<decltype(api.rejectLogin)>("SMPPServerRejectLogin");
    api.yield = pdulink.Get<decltype(api.yield)>("SMPPServerYield");
    api.enquireLink = pdulink.Get<decltype(api.enquireLink)>("SMPPServerEnquireLink");
    api.submit = pdulink.Get<decltype(api.submit)>("SMPPServerSubmitMessage");
    api.submitNew = pdulink.Get<decltype(api.submitNew)>("SMPPServerSubmitMessageNew");
    api.checkLinkStatus = pdulink.Get<decltype(api.checkLinkStatus)>("SMPPCheckLinkStatus");
    api.setReceiveCallback =
        pdulink.Get<decltype(api.setReceiveCallback)>("SMPPServerSetReceiveMessageCallback");
    api.setActivityCallback =
        pdulink.Get<decltype(api.setActivityCallback)>("SMPPServerSetActivityCallback");
    // SMPP takes only the accept and free calls from the TLS library, unlike the web server, which
    // also takes send, recv and pending.
    if (state.smppTlsAvailable) {
        const RuntimeLibrary& tls = TlsLibrary();
        options.tls.accept = tls.Get<decltype(options.tls.accept)>("sslAcceptSession");
        options.tls.free = tls.Get<decltype(options.tls.free)>("sslFreeSession");
    }
    options.tlsAvailable = state.smppTlsAvailable;
    // As with the web server, the plain slot is expected first, and the TLS slot only when TLS is
    // available.
    state.listeners.Expect(ListenerSlots::kSmpp);
    options.publishPlain = [&state](int socket) {
        state.listeners.Publish(ListenerSlots::kSmpp, socket);
    };
    if (state.smppTlsAvailable) {
        state.listeners.Expect(ListenerSlots::kSmppTls);
        options.publishTls = [&state](int socket) {
            state.listeners.Publish(ListenerSlots::kSmppTls, socket);
        };
    }
    return smppsrv::StartSmppServer(std::move(options));
}

}  // namespace

// Examples: 2WaySMSThreadCount=3 gives 3, and 0 or a negative value gives 0. When the setting is
// empty, a set ReceiveSMSCommand1 gives 4 (kDefaultTwoWayThreadCount), and an unset one gives 0.
unsigned TwoWaySmsThreadCount() {
    const std::string count = GatewaySetting(AppKey("2WaySMSThreadCount"));
    if (!count.empty()) {
        const long value = ParseNumberSetting(count);
        return value > 0 ? static_cast<unsigned>(value) : 0;
    }
    return GatewaySetting(AppKey("ReceiveSMSCommand").Numbered(1)).empty() ? 0 : kDefaultTwoWayThreadCount;
}

bool StartEarlyThreads(GatewayState& state) {
    // Only a web server that fails to start stops start-up.
    if (!StartWebServer(state)) {
        DebugLog("main", "Error starting thread");
        return false;
    }
    // A failed SMPP server is logged, and start-up still returns true.
    if (Protocols().pdulink.Loaded() && !StartSmppServer(state)) {
        DebugLog("main", "Error starting the SMPP server");
    }
    StartWorkerThread("ThreadFlushCounters", accounts::ThreadFlushCounters);
    if (Settings()->useQCache) {
        // The scan callback sets queueCacheScanned, which the wait below polls.
        StartWorkerThread("ThreadProcessQCache", [&state] {
            ThreadProcessQCache(ProcessQueueCache(), QueueDirectory(),
                                [&state] { state.queueCacheScanned.store(true); });
        });
        // Polls with 100 until the cache has been scanned, so StartEarlyThreads does not return
        // before the scan is done. If the flag is never set, only shutdown ends this wait.
        while (!state.queueCacheScanned.load() && !ShutdownRequested()) {
            WaitForShutdown(100);
        }
    }
    return true;
}

void StartLateThreads(GatewayState& state) {
    // The SDK link takes precedence: when it is enabled, the local routing thread is not started,
    // whatever its own setting says.
    if (IsTrueSetting(GatewaySetting(AppKey("SDKLinkEnabled")))) {
        // The SDK link virtual SMSC: route number 0, which takes the recipients of [SDKLink].
        StartVirtualSmscThread();
    } else if (IsTrueSetting(GatewaySetting(AppKey("EnableLocalRoutingThread")))) {
        StartIdle("ThreadProcessModem");
    }
    if (IsTrueSetting(GatewaySetting(AppKey("ListenMMSNotificationIP")))) {
        // The descriptor, or -1 when binding failed, is kept in the state. The notification thread
        // starts only for a bound socket.
        state.mmsNotificationSocket = BindMmsNotificationSocket();
        if (state.mmsNotificationSocket >= 0) {
            StartIdle("ThreadReceiveWAPPushUDP");
        }
    }
    // The default "Yes" turns receipt processing on when the setting is absent.
    const bool receipts = IsTrueSetting(GatewaySetting(AppKey("EnableReceiptProcessing"), "Yes"));
    // Each inbound thread gets its kind and a pointer to that kind's wake event in the state.
    const auto startInbound = [&state](inbound::InboundThreadKind kind) {
        platform::AutoResetEvent* wake = &InboundWakeOf(state, kind);
        StartWorkerThread("ThreadProcessInboundSMS",
                          [kind, wake] { inbound::ThreadProcessInboundSMS(kind, wake); });
    };
    const auto startReceipts = [&state] {
        StartWorkerThread("ThreadProcessInboundReceipts", [&state] {
            // The receipts thread waits on the event of the unresolved-receipts kind.
            inbound::ThreadProcessInboundReceipts(
                &InboundWakeOf(state, inbound::InboundThreadKind::kUnresolvedReceipts));
        });
    };
    startInbound(inbound::InboundThreadKind::kMessagesAndSegments);  // *.IN and the *.SAR files
    startInbound(inbound::InboundThreadKind::kReceipts);             // *.REC
    if (receipts) {
        startReceipts();  // *.RCT
    }
    const unsigned twoWayThreads = TwoWaySmsThreadCount();
    // Starting at 1 makes the count include the first pair started above. With 4, pairs 1 to 3 add
    // three more message threads and three more receipt threads; with 0 or 1, none are added.
    for (unsigned pair = 1; pair < twoWayThreads; ++pair) {
        startInbound(inbound::InboundThreadKind::kMessages);
        startInbound(inbound::InboundThreadKind::kReceipts);
    }
    // A second receipts thread is started only when there is more than one pair and receipts are
    // processed.
    if (twoWayThreads > 1 && receipts) {
        startReceipts();
    }
    StartIdle("ThreadProcessInboundMMS");
    StartWorkerThread("ThreadScanAlerts", [&state] { ThreadScanAlerts(state); });
    // Three threads run the same bulk-queue function side by side.
    for (int i = 0; i < 3; ++i) {
        StartWorkerThread("ThreadProcessBulkQ", ThreadProcessBulkQ);
    }
    StartWorkerThread("ThreadProcessDelayQ", ThreadProcessDelayQ);
    StartWorkerThread("ThreadProcessUserQLimits", accounts::ThreadProcessUserQLimits);
    StartIdle("ThreadProcess2WayMMS");
}

}  // namespace msgrelay::app
