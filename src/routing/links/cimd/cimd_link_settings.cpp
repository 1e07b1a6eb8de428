/*
 * Reads a CIMD route's connection settings and turns them into the fixed-size TellinkSettings
 * block the library gets at bind. Host and port come from the route id itself; the rest come from
 * route keys, with Receive, LocalPort, ReceivePort and ReceiveAllowedIPs looked up under the UCP
 * key names. Ports outside 1..65535 become 0, and text fields are cut to fit the block.
 */
#include "routing/links/cimd/cimd_link_settings.h"

#include <cstring>

#include "core/settings.h"
#include "routing/dispatch_rules.h"
#include "routing/links/ucp/setting_keys.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::cimd_link {
namespace {

// A parsed value outside 1..65535 gives 0: for example, "70000" and "0" both give 0, while "2775"
// stays 2775.
unsigned Port(const std::string& value) {
    const long n = ParseNumberSetting(value);
    return n > 0 && n <= 65535 ? static_cast<unsigned>(n) : 0;
}

// At most sizeof to - 1 chars are kept and the next one is set to zero, so an overlong value is
// cut but still terminated.
void Copy(char (&to)[TELLINK_TEXT_SIZE], const std::string& from) {
    const size_t n = from.size() < sizeof to - 1 ? from.size() : sizeof to - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

CimdLinkSettings ReadCimdLinkSettings(const std::string& routeId) {
    CimdLinkSettings s;
    const RouteAddress address = SplitRouteAddress(routeId);
    s.host = address.host;
    s.port = address.port;
    s.userName = RouteSetting(routeId, RoutingKey("UserName"));
    s.password = RouteSetting(routeId, RoutingKey("Password"));
    s.receive = IsTrueSetting(RouteKey(routeId, ucp_link::UcpLinkKey("Receive")));
    s.senderAddress = RouteSetting(routeId, RoutingKey("SenderAddress"));
    s.bindIp = RouteSetting(routeId, RoutingKey("BindIP"));
    const std::string override = RouteSetting(routeId, RoutingKey("SenderAddressOverride"));
    // An empty SenderAddressOverride counts as true, which matches the struct's default; any other
    // value is true only when IsTrueSetting accepts it.
    s.senderAddressOverride = override.empty() || IsTrueSetting(override);
    s.localPort = Port(RouteKey(routeId, ucp_link::UcpLinkKey("LocalPort")));
    const std::string keepAlive = RouteSetting(routeId, RoutingKey("KeepAlive"));
    // An empty key gives 58 seconds; a set value is used as parsed, so "0" gives 0, which means no
    // keep-alive.
    s.keepAliveSeconds =
        keepAlive.empty() ? kDefaultKeepAliveSeconds : ParseNumberSetting(keepAlive);
    s.routeName = RouteKey(routeId, RoutingKey("RouteName"));
    s.disableDeliveryReceipt =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DisableDeliveryReceipt")));
    s.deliveryReportEnroute =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DeliveryReportEnroute")));
    s.receivePort = Port(RouteKey(routeId, ucp_link::UcpLinkKey("ReceivePort")));
    s.outRecipPrefixConvert = RouteSetting(routeId, RoutingKey("OutRecipPrefixConvert"));
    s.outSenderPrefixConvert = RouteSetting(routeId, RoutingKey("OutSenderPrefixConvert"));
    s.commandTimeoutSeconds =
        static_cast<int>(ParseNumberSetting(RouteKey(routeId, RoutingKey("CommandTimeout"))));
    s.receiveAllowedIps = RouteKey(routeId, ucp_link::UcpLinkKey("ReceiveAllowedIPs"));
    return s;
}

TellinkSettings SettingsBlock(const CimdLinkSettings& s) {
    // Value-initialising the block zeroes every field, so numeric fields not set below stay 0.
    TellinkSettings block{};
    Copy(block.userName, s.userName);
    Copy(block.password, s.password);
    block.receive = s.receive ? 1 : 0;
    // The library takes one address; the route's list names the default sender first.
    Copy(block.senderAddress, ChooseSender("", s.senderAddress, false));
    Copy(block.bindIp, s.bindIp);
    // Always 0, whatever s.senderAddressOverride holds, because CimdPass::SendSelected passes that
    // flag to ChooseSender for each message.
    block.senderAddressOverride = 0;
    block.localPort = static_cast<int>(s.localPort);
    // The long value is narrowed to the block's int.
    block.keepAliveSeconds = static_cast<int>(s.keepAliveSeconds);
    Copy(block.routeName, s.routeName);
    block.disableDeliveryReceipt = s.disableDeliveryReceipt ? 1 : 0;
    block.deliveryReportEnroute = s.deliveryReportEnroute ? 1 : 0;
    block.receivePort = static_cast<int>(s.receivePort);
    Copy(block.outRecipPrefixConvert, s.outRecipPrefixConvert);
    Copy(block.outSenderPrefixConvert, s.outSenderPrefixConvert);
    // A negative CommandTimeout is sent as 0.
    block.commandTimeoutSeconds = s.commandTimeoutSeconds > 0 ? s.commandTimeoutSeconds : 0;
    return block;
}

}  // namespace msgrelay::routing::cimd_link
