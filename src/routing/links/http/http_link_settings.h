// An HTTP SMSC route's settings, read together so that a change to any of them restarts the
// link.
#pragma once

#include <optional>
#include <string>

#include "routing/links/http/host_port.h"
#include "routing/links/http/http_response_rules.h"

namespace msgrelay::routing::http_link {

// ParseFailure and ParseSuccess are read as the key, then the key with 1 to this appended,
// up to the first empty one.
inline constexpr unsigned kMaxParseKeys = 199;

// How long a connection to the server or its proxy may take, in the connection test and for a
// request (at most the route's CommandTimeout). A host that never answers holds the route, and an
// SDK link's other recipients, no longer than this.
inline constexpr unsigned kConnectSeconds = 10;

struct HttpLinkSettings {
    std::string host;                // of the route id, without a "#<digits>" suffix
    unsigned port = 80;              // of the route id, else 80 (443 with TLS)
    bool tls = false;                // UseSSL
    std::string proxyText;           // HTTPProxy as written, "" for none
    std::optional<HostPort> proxy;   // HTTPProxy parsed (port 80 when absent); nullopt when the
                                     // text is empty or unusable (then nothing is sent)
    std::string bindIp;              // BindIP: the local address of the socket, or ""
    unsigned responseSeconds = 120;  // CommandTimeout: the longest wait for the answer
    bool verifyPeer = true;          // TLSVerifyPeer: only an explicit "No" turns checks off
    std::string userName;
    std::string password;
    bool useAuth = false;  // HTTPUseAuth: Basic authentication with UserName and Password
    bool removePlus = false;
    bool keepAlive = false;
    bool trackReceipts = false;
    bool longTextAsText = false;  // GSM 7-bit binary data goes as text
    bool unicodeAsText = false;   // UCS-2 binary data goes as text
    std::string templateText;
    std::string templateBinary;
    std::string templateWap;       // CDMATemplateWap: port-addressed messages, joined and cut into
                                   // CDMA WDP segments; "" leaves them to TemplateBinary
    unsigned cdmaSizeLimit = 112;  // CDMASizeLimit: octets in one WDP segment
    bool sendLongMessage = false;  // SendLongMessage: a long message's segments in one request
    std::string charset;
    ResponseRules rules;

    // True when HTTPProxy is set, usable or not: such a route never sends around its proxy.
    bool UsesProxy() const { return !proxyText.empty(); }

    bool operator==(const HttpLinkSettings&) const;
};

HttpLinkSettings ReadHttpLinkSettings(const std::string& routeId);

}  // namespace msgrelay::routing::http_link
