// What a UCP route reads from its section when it connects: the SMSC's address (from the route
// id), the login and the keys of the settings block the library gets with UCPBind, and the
// receive port. Compared as a whole to notice changed connection settings.
#pragma once

#include <string>

#include "emilink/emilink.h"

namespace msgrelay::routing::ucp_link {

// KeepAlive when the key is empty: seconds of silence before an alert (operation 31).
inline constexpr long kDefaultKeepAliveSeconds = 58;

struct UcpLinkSettings {
    std::string host;
    unsigned port = 0;
    std::string userName;
    std::string password;
    bool receive = false;
    std::string senderAddress;
    std::string bindIp;
    bool senderAddressOverride = true;
    unsigned localPort = 0;
    long keepAliveSeconds = kDefaultKeepAliveSeconds;  // 0: no keep-alive
    std::string routeName;
    bool disableDeliveryReceipt = false;
    bool deliveryReportEnroute = false;
    unsigned receivePort = 0;
    std::string outRecipPrefixConvert;
    std::string outSenderPrefixConvert;
    int windowSize = 0;
    int commandTimeoutSeconds = 0;
    std::string receiveAllowedIps;

    bool operator==(const UcpLinkSettings&) const = default;
};

UcpLinkSettings ReadUcpLinkSettings(const std::string& routeId);

// The block handed to UCPBind. The gateway applies SenderAddress, SenderAddressOverride and the
// prefix conversions itself before each submission (the same rules as on every link), so the
// library is told not to replace the sender a second time.
EmilinkSettings SettingsBlock(const UcpLinkSettings& settings);

}  // namespace msgrelay::routing::ucp_link
