// The SMPP link of a route thread: reading the route's connection settings, and the connect,
// TLS, bind and unbind steps of one session through pdulink.
//
// Each failed step gives the text the gateway reports for it ("SMPP Failure -- ..."); the
// caller logs it and schedules the next attempt. A session owns its socket and TLS session and
// releases both when destroyed, so an early return never leaks them.
#pragma once

#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "routing/smpp_link_registry.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::routing {

// tlsshim's client calls as the route threads use them; null when TLS is unavailable.
struct RouteTlsApi {
    decltype(&sslInitSession) initSession = nullptr;
    decltype(&sslFreeSession) freeSession = nullptr;
    bool Loaded() const { return initSession && freeSession; }
};
// The gateway installs a provider that loads tlsshim on first use; tests install their own.
using RouteTlsProvider = RouteTlsApi (*)();
void SetRouteTlsProvider(RouteTlsProvider provider);
// The provider's table (all null without a provider).
RouteTlsApi GetRouteTlsApi();

// The settings a session is opened with. Two reads that compare unequal mean the route's
// connection settings changed and the session must be opened again.
struct SmppLinkSettings {
    std::string routeId;
    std::string section;
    std::string host;
    unsigned port = 0;            // the remote port: SenderPort's remote part, else the route id's
    std::string bindIp;           // BindIP
    unsigned localPort = 0;       // SenderPort's local part
    bool useSsl = false;          // UseSSL
    bool verifyPeer = true;       // TLSVerifyPeer (No turns certificate checks off for this route)
    int interfaceVersion = 0x34;  // SMPPVersion "v3.3" gives 0x33
    std::string userName;
    std::string password;
    std::string systemType;
    std::string transmitterCount;
    std::string receiverCount;
    bool receiveSingleConnection = false;
    std::string windowSize;

    bool operator==(const SmppLinkSettings&) const = default;
};
SmppLinkSettings ReadSmppLinkSettings(const std::string& routeId);

// One bound (or half-opened) session.
class SmppSession {
public:
    SmppSession() = default;
    ~SmppSession();
    SmppSession(const SmppSession&) = delete;
    SmppSession& operator=(const SmppSession&) = delete;

    int Socket() const { return socket_.Get(); }
    SslSession* Tls() const { return tls_; }
    const char* Section() const { return section_.c_str(); }
    bool Bound() const { return bound_; }

    // Connects, negotiates TLS when asked and binds with `bindCommandId`. False with the failure
    // text in `*failure`; the session is closed again then.
    bool Open(const SmppLinkSettings& settings, unsigned bindCommandId, std::string* failure);
    // Unbinds when bound (and `unbind`), frees the TLS session and closes the socket.
    void Close(bool unbind = true);

private:
    platform::UniqueFd socket_;
    std::optional<CuttableLink> cuttable_;  // while socket_ is open: a shutdown may cut it
    SslSession* tls_ = nullptr;
    RouteTlsApi tlsApi_;
    std::string section_;
    bool bound_ = false;
};

}  // namespace msgrelay::routing
