// What a UCP or CIMD route reads from its section when it connects: the SMSC's address (from the
// route id), the login and the keys of the settings block its library gets with UCPBind or
// CIMDBind, and the receive port. Compared as a whole to notice changed connection settings.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "routing/dispatch_rules.h"

namespace msgrelay::routing {

// KeepAlive when the key is empty: seconds of silence before a keep-alive (UCP's alert,
// operation 31; CIMD's alive, operation 40).
inline constexpr long kDefaultSmscKeepAliveSeconds = 58;

struct SmscLinkSettings {
    std::string host;
    unsigned port = 0;
    std::string userName;
    std::string password;
    bool receive = false;
    std::string senderAddress;
    std::string bindIp;
    bool senderAddressOverride = true;
    unsigned localPort = 0;
    long keepAliveSeconds = kDefaultSmscKeepAliveSeconds;  // 0: no keep-alive
    std::string routeName;
    bool disableDeliveryReceipt = false;
    bool deliveryReportEnroute = false;
    unsigned receivePort = 0;
    std::string outRecipPrefixConvert;
    std::string outSenderPrefixConvert;
    int windowSize = 0;  // UCP's; a CIMD block has none
    int commandTimeoutSeconds = 0;
    std::string receiveAllowedIps;

    bool operator==(const SmscLinkSettings&) const = default;
};

SmscLinkSettings ReadSmscLinkSettings(const std::string& routeId);

// The block handed to the library's bind (EmilinkSettings, TellinkSettings). The gateway
// applies SenderAddress, SenderAddressOverride and the prefix conversions itself before each
// submission (the same rules as on every link), so the library is told not to replace the
// sender a second time.
template <typename Block>
Block SmscSettingsBlock(const SmscLinkSettings& s) {
    const auto copy = [](auto& to, const std::string& from) {
        const size_t n = from.size() < sizeof to - 1 ? from.size() : sizeof to - 1;
        std::memcpy(to, from.data(), n);
        to[n] = '\0';
    };
    Block block{};
    copy(block.userName, s.userName);
    copy(block.password, s.password);
    block.receive = s.receive ? 1 : 0;
    // The library takes one address (UCP: its login's OAdC when UserName is not a number); the
    // route's list names the default sender first.
    copy(block.senderAddress, ChooseSender("", s.senderAddress, false));
    copy(block.bindIp, s.bindIp);
    block.senderAddressOverride = 0;
    block.localPort = static_cast<int>(s.localPort);
    block.keepAliveSeconds = static_cast<int>(s.keepAliveSeconds);
    copy(block.routeName, s.routeName);
    block.disableDeliveryReceipt = s.disableDeliveryReceipt ? 1 : 0;
    block.deliveryReportEnroute = s.deliveryReportEnroute ? 1 : 0;
    block.receivePort = static_cast<int>(s.receivePort);
    copy(block.outRecipPrefixConvert, s.outRecipPrefixConvert);
    copy(block.outSenderPrefixConvert, s.outSenderPrefixConvert);
    if constexpr (requires { block.windowSize; }) {
        block.windowSize = s.windowSize > 0 && s.windowSize <= 99 ? s.windowSize : 0;
    }
    block.commandTimeoutSeconds = s.commandTimeoutSeconds > 0 ? s.commandTimeoutSeconds : 0;
    return block;
}

}  // namespace msgrelay::routing
