/*
 * Runs one SMPP listening port, plain or TLS, by filling the shared PortListener with SMPP
 * settings and callbacks, and hands each accepted socket to its own connection thread. Before a
 * thread starts, the server's gate must admit the connection under the current caps. The admission
 * ticket is shared with the thread and released when the connection ends or the thread cannot
 * start. Caps and port are read from the settings on each call, so changes apply without a
 * restart.
 */
#include "servers/smpp/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "alerts/once_a_day_alert.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/event_sink.h"
#include "platform/unique_fd.h"
#include "servers/shared/address_pattern.h"
#include "servers/shared/port_listener.h"
#include "servers/smpp/connection.h"
#include "servers/smpp/setting_keys.h"

namespace msgrelay::smppsrv {
namespace {

const char* Source(bool tls) {
    return tls ? "ThreadListenForSSLSMPPConnections" : "ThreadListenForSMPPConnections";
}

// IPAddress when it is set (the shared loop falls back to every address when the host does not
// have it); else every address.
in_addr BindAddress() {
    // INADDR_ANY is the default; only a configured value that parses as a dotted address replaces
    // it.
    in_addr host{};
    host.s_addr = htonl(INADDR_ANY);
    const std::string configured = GatewaySetting(SmppServerKey("IPAddress"), {}, 100);
    if (!configured.empty() && servers::ParseDottedAddress(configured)) {
        inet_pton(AF_INET, configured.c_str(), &host);
    }
    return host;
}

// SMPPServerMaxConnections and SMPPServerMaxConnectionsPerAddress, within the descriptor limit
// (a bound client holds its socket, its marker file and the queue file it delivers).
servers::ConnectionCaps CurrentCaps() {
    servers::ConnectionCaps caps;
    // The per-address cap defaults to 50; the total keeps the ConnectionCaps default unless its
    // setting is positive.
    caps.perAddress = 50;
    const long total = ParseNumberSetting(GatewaySetting(SmppServerKey("SMPPServerMaxConnections")));
    const long perAddress =
        ParseNumberSetting(GatewaySetting(SmppServerKey("SMPPServerMaxConnectionsPerAddress")));
    if (total > 0) {
        caps.total = static_cast<size_t>(total);
    }
    if (perAddress > 0) {
        caps.perAddress = static_cast<size_t>(perAddress);
    }
    // Three descriptors are counted per connection when the caps are fitted to the process limit.
    return servers::CapsWithinDescriptors(caps, servers::DescriptorLimit(), 3);
}

void HandOff(int accepted, const std::string& peer, bool tls, SmppServerContext& server) {
    // The ticket is shared, so the thread's lambda keeps it alive after HandOff returns.
    auto place = std::make_shared<servers::ConnectionGate::Ticket>(
        server.connections.Admit(peer, CurrentCaps()));
    if (!*place) {
        // A refused admission closes the socket without any SMPP answer.
        close(accepted);
        return;
    }
    const bool started = StartWorkerThread(
        tls ? "ThreadProcessSSLSMPPConnection" : "ThreadProcessSMPPConnection",
        [accepted, tls, place, &server] {
            RunSmppConnection(server, platform::UniqueFd(accepted), tls, place.get());
            // Released after RunSmppConnection returns, bound or not, freeing the place for new
            // clients.
            place->Release();
        });
    if (!started) {
        DebugLog(Source(tls), "Error starting thread");
        place->Release();
        close(accepted);
    }
}

}  // namespace

unsigned ConfiguredSmppPort(bool tls) {
    const long port = ParseNumberSetting(
        GatewaySetting(tls ? SmppServerKey("SMPPPortSSL") : SmppServerKey("SMPPPort")));
    // Example: 70000, 0 or a negative value all give 0.
    return port > 0 && port <= 65535 ? static_cast<unsigned>(port) : 0;
}

void RunSmppListener(const SmppListenerOptions& options, SmppServerContext& server) {
    const bool tls = options.tls;
    servers::PortListener listener;
    listener.source = Source(tls);
    listener.socketErrorText = "Error opening SMPP socket";
    listener.movingFormat = tls ? "Closing SSL SMPP port %u, opening SSL SMPP port %u"
                                : "Closing SMPP port %u, opening SMPP port %u";
    listener.configuredPort = [tls] { return ConfiguredSmppPort(tls); };
    listener.bindAddress = BindAddress;
    listener.publish = options.publish;
    // The callbacks capture options and server by reference; they run only inside RunPortListener,
    // which returns before this function does.
    listener.openFailed = [&options, tls](unsigned port) {
        char text[256];
        snprintf(text, sizeof text,
                 tls ? "%s SSL SMPP server not started, unable to allocate SMPP port %u"
                     : "%s SMPP server not started, unable to allocate SMPP port %u",
                 options.banner.c_str(), port);
        DebugLog(Source(tls), text);
        // The alert marker file has one name per port kind, so plain and TLS failures are alerted
        // separately.
        RaiseOnceADayAlert(PrivateDataDirectory() + (tls ? "SSLSMPPSOCKET.ERR" : "SMPPSOCKET.ERR"),
                           platform::kEventError, text);
    };
    listener.opened = [&options, tls](unsigned port) {
        DebugLogF(Source(tls), "%s SMPP server started on port number %u", options.banner.c_str(),
                  port);
    };
    listener.accepted = [tls, &server](int socket, const std::string& peer) {
        HandOff(socket, peer, tls, server);
    };
    servers::RunPortListener(listener);
}

}  // namespace msgrelay::smppsrv
