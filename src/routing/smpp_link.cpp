/*
 * Turns a route's settings into an SmppLinkSettings value and drives one SMPP session through its
 * steps: socket, optional local bind, connect, optional TLS, then bind. The session uses the
 * pdulink table from GetSmppApi and the TLS table from whatever provider is installed. Open starts
 * by closing anything the session still holds. Any failure after the socket exists writes the
 * report text, calls Close and returns false. Close undoes the steps in reverse: unbind while
 * bound, free the TLS session, drop the cut registration, then close the socket.
 */
#include "routing/smpp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "routing/smpp_api.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

// Atomic so that a provider installed by SetRouteTlsProvider and route threads calling
// GetRouteTlsApi never race on the pointer; it stays null until something is installed.
std::atomic<RouteTlsProvider> gTlsProvider{nullptr};

// "local" or "local:remote" of SenderPort.
void SplitPortPair(const std::string& value, unsigned* local, unsigned* remote) {
    *local = static_cast<unsigned>(ParseNumberSetting(value)) & 0xFFFFu;
    // Without a colon the remote part is 0, which ReadSmppLinkSettings takes to mean the route
    // id's own port. Both parts are masked to 16 bits, so 70000 becomes 4464.
    const size_t colon = value.find(':');
    *remote = colon == std::string::npos
                  ? 0
                  : static_cast<unsigned>(ParseNumberSetting(value.substr(colon + 1))) & 0xFFFFu;
}

// The 600-byte buffer lets snprintf cut an over-long host rather than overrun. The format must
// take exactly a %s and then a %u.
std::string Format(const char* format, const std::string& text, unsigned number) {
    char buffer[600];
    std::snprintf(buffer, sizeof buffer, format, text.c_str(), number);
    return buffer;
}

}  // namespace

void SetRouteTlsProvider(RouteTlsProvider provider) {
    gTlsProvider.store(provider);
}

// The provider is called on every request, so one installed later is seen by the next Open. With
// none installed, the table is all null and Loaded() is false, which makes a UseSSL route fail
// instead of connecting in the clear.
RouteTlsApi GetRouteTlsApi() {
    const RouteTlsProvider provider = gTlsProvider.load();
    return provider ? provider() : RouteTlsApi{};
}

// Every field set here takes part in operator==, including the counts and window size that Open
// itself never uses, so a change to any of them counts as changed settings.
SmppLinkSettings ReadSmppLinkSettings(const std::string& routeId) {
    SmppLinkSettings s;
    s.routeId = routeId;
    s.section = RouteSectionOf(routeId);
    const RouteAddress address = SplitRouteAddress(routeId);
    s.host = address.host;
    unsigned remote = 0;
    SplitPortPair(RouteSetting(routeId, RoutingKey("SenderPort")), &s.localPort, &remote);
    // A nonzero remote part of SenderPort, such as 3000, replaces the port in the route id; 0 or
    // no remote part keeps the route id's port.
    s.port = remote != 0 ? remote : address.port;
    s.bindIp = RouteSetting(routeId, RoutingKey("BindIP"));
    s.useSsl = IsTrueSetting(RouteSetting(routeId, RoutingKey("UseSSL")));
    const std::string verify = RouteSetting(routeId, RoutingKey("TLSVerifyPeer"));
    // An empty TLSVerifyPeer keeps certificate checks on; only a set value that IsTrueSetting
    // rejects turns them off.
    s.verifyPeer = verify.empty() || IsTrueSetting(verify);
    // Only "v3.3", in any letter case, selects 0x33; any other text, including empty, gives 0x34.
    s.interfaceVersion =
        route_text::EqualNoCase(RouteSetting(routeId, RoutingKey("SMPPVersion")), "v3.3") ? 0x33 : 0x34;
    // User name, password and system type are each cut to 150 characters before they reach the
    // bind call.
    s.userName = RouteSetting(routeId, RoutingKey("UserName")).substr(0, 150);
    s.password = RouteSetting(routeId, RoutingKey("Password")).substr(0, 150);
    s.systemType = RouteSetting(routeId, RoutingKey("SystemType")).substr(0, 150);
    s.transmitterCount = RouteSetting(routeId, RoutingKey("TransmitterCount"));
    s.receiverCount = RouteSetting(routeId, RoutingKey("ReceiverCount"));
    s.receiveSingleConnection = IsTrueSetting(RouteSetting(routeId, RoutingKey("ReceiveSingleConnection")));
    s.windowSize = RouteSetting(routeId, RoutingKey("WindowSize"));
    return s;
}

SmppSession::~SmppSession() {
    Close();
}

bool SmppSession::Open(const SmppLinkSettings& settings, unsigned bindCommandId,
                       std::string* failure) {
    // Reusing a session first releases its previous socket, TLS session and registration,
    // unbinding if it was still bound.
    Close();
    const SmppApi& api = GetSmppApi();
    // Set before the library check so that Section() and a later unbind in Close name this route's
    // section.
    section_ = settings.section;
    if (!api.Loaded()) {
        *failure = "SMPP Failure -- Support DLL PDULINK.DLL did not initialize";
        return false;
    }
    socket_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_.Valid()) {
        *failure = "SMPP Failure -- General Socket Error";
        return false;
    }
    // Registered as soon as the socket exists, so a shutdown cut can end a blocking connect,
    // handshake or bind; if the cut already happened, the link is shut down at once.
    cuttable_.emplace(socket_.Get());
    // This step runs only when BindIP or a local port is set; otherwise the kernel picks the
    // source address and port. A BindIP that inet_pton cannot parse is reported the same way as a
    // failed bind.
    if (!settings.bindIp.empty() || settings.localPort != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(settings.localPort));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool addressOk = settings.bindIp.empty() ||
                               inet_pton(AF_INET, settings.bindIp.c_str(), &local.sin_addr) == 1;
        const int one = 1;
        // SO_REUSEADDR lets a fixed local port be bound again while an earlier connection from it
        // lingers in TIME_WAIT.
        setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (!addressOk ||
            ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            *failure = "SMPP Failure -- Unable to bind to SMPP sender port " +
                       std::to_string(settings.localPort);
            Close();
            return false;
        }
        if (settings.localPort != 0) {
            DebugLogF("ThreadProcessModem", "Debug:  SMPP sender port bound to %u",
                      settings.localPort);
        }
    }
    // An empty host or port 0 is reported as a connect failure without calling the library.
    if (settings.host.empty() || settings.port == 0 ||
        api.connect(socket_.Get(), settings.routeId.c_str(), settings.host.c_str(),
                    static_cast<int>(settings.port)) != 0) {
        *failure = Format("SMPP Failure -- Unable to connect to SMPP server at %s:%u",
                          settings.host, settings.port);
        Close();
        return false;
    }
    if (settings.useSsl) {
        tlsApi_ = GetRouteTlsApi();
        char diagnostic[1024] = "";
        if (tlsApi_.Loaded()) {
            // Certificates are checked unless the route turns it off with TLSVerifyPeer=No.
            tls_ = tlsApi_.initSession(socket_.Get(), settings.host.c_str(),
                                       settings.verifyPeer ? 0u : SSL_SESSION_NO_VERIFY, diagnostic,
                                       sizeof diagnostic);
        } else {
            std::snprintf(diagnostic, sizeof diagnostic, "tlsshim is not loaded");
        }
        // tlsshim's diagnostic is logged whenever it is non-empty, whether or not the handshake
        // succeeded.
        if (diagnostic[0] != '\0') {
            DebugLog("ThreadProcessModem", diagnostic);
        }
        // tls_ is still null here when initSession failed or tlsshim was not loaded.
        if (tls_ == nullptr) {
            *failure = Format(
                "SMPP Failure -- Unable to negotiate SSL/TLS connection with SMPP server at %s:%u",
                settings.host, settings.port);
            Close();
            return false;
        }
    }
    const int result =
        api.bind(socket_.Get(), tls_, section_.c_str(), settings.interfaceVersion, bindCommandId,
                 settings.userName.c_str(), settings.password.c_str(), settings.systemType.c_str());
    // A null error text from the library is reported as "ERROR".
    if (result != 0) {
        const char* text = api.errorText(result);
        *failure = "SMPP Failure -- Unable to login to SMPP server with specified parameters:  " +
                   std::string(text ? text : "ERROR");
        Close();
        return false;
    }
    // Set only after a successful bind, so Close sends unbind only for sessions the SMSC accepted.
    bound_ = true;
    // Buffer sizes and TCP_NODELAY are applied after the bind. SMPPNoDelay is read from [SMSGW]
    // for every route; when it is on, the 16 KB send buffer is left unset.
    const int receiveBuffer = 32768;
    setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (IsTrueSetting(GatewaySetting(RoutingKey("SMPPNoDelay")))) {
        const int one = 1;
        setsockopt(socket_.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else {
        const int sendBuffer = 16384;
        setsockopt(socket_.Get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    return true;
}

void SmppSession::Close(bool unbind) {
    const SmppApi& api = GetSmppApi();
    // Unbind is skipped when the caller passes false, when nothing was bound, when the library has
    // no unbind, or when the socket is already gone.
    if (unbind && bound_ && api.unbind && socket_.Valid()) {
        api.unbind(socket_.Get(), tls_, section_.c_str(), 0);
    }
    bound_ = false;
    // tlsApi_ is the table that created tls_, so the session is freed through the same tlsshim
    // calls that made it.
    if (tls_ != nullptr && tlsApi_.freeSession) {
        tlsApi_.freeSession(tls_);
    }
    tls_ = nullptr;
    // The registration is dropped before socket_ closes, so a concurrent CutSmscLinks never shuts
    // down a descriptor number that has since been reused.
    cuttable_.reset();
    socket_.Reset();
}

}  // namespace msgrelay::routing
