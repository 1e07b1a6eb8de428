// An HTTP SMSC route's settings, read together so that a change to any of them restarts the
// link.
#pragma once

#include <string>

#include "routing/links/http/http_response_rules.h"

namespace msgrelay::routing::http_link {

// ParseFailure and ParseSuccess are read as the key, then the key with 1 to this appended,
// up to the first empty one.
inline constexpr unsigned kMaxParseKeys = 199;

struct HttpLinkSettings {
    std::string host;        // of the route id, without a "#<digits>" suffix
    unsigned port = 80;      // of the route id, else 80 (443 with TLS)
    bool tls = false;        // UseSSL
    bool verifyPeer = true;  // TLSVerifyPeer: only an explicit "No" turns checks off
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
    std::string charset;
    ResponseRules rules;

    bool operator==(const HttpLinkSettings&) const;
};

HttpLinkSettings ReadHttpLinkSettings(const std::string& routeId);

}  // namespace msgrelay::routing::http_link
