// What a CIMD route reads from its section when it connects: the SMSC's address (from the route
// id), the login and the keys of the settings block the library gets with CIMDBind, and the
// receive port. Compared as a whole to notice changed connection settings.
#pragma once

#include <string>

#include "tellink/tellink.h"

namespace msgrelay::routing::cimd_link {

// KeepAlive when the key is empty: seconds of silence before an alive (operation 40).
inline constexpr long kDefaultKeepAliveSeconds = 58;

struct CimdLinkSettings {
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
    int commandTimeoutSeconds = 0;
    std::string receiveAllowedIps;

    bool operator==(const CimdLinkSettings&) const = default;
};

CimdLinkSettings ReadCimdLinkSettings(const std::string& routeId);

// The block handed to CIMDBind. The gateway applies SenderAddress, SenderAddressOverride and the
// prefix conversions itself before each submission (the same rules as on every link), so the
// library is told not to replace the sender a second time.
TellinkSettings SettingsBlock(const CimdLinkSettings& settings);

}  // namespace msgrelay::routing::cimd_link
