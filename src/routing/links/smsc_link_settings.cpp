/*
 * Fills a SmscLinkSettings for one route. The host and port are split out of the route id itself.
 * The other fields come from keys named through RoutingKey or UcpLinkKey, with yes/no values run
 * through IsTrueSetting and numbers through ParseNumberSetting. Nothing is connected or checked
 * here beyond the port range and the two empty-value defaults.
 */
#include "routing/links/smsc_link_settings.h"

#include "core/settings.h"
#include "routing/links/ucp/setting_keys.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {
namespace {

// A TCP port number, or 0 when the value is outside 1..65535: "2775" gives 2775, while "70000" and
// "0" give 0.
unsigned Port(const std::string& value) {
    const long n = ParseNumberSetting(value);
    return n > 0 && n <= 65535 ? static_cast<unsigned>(n) : 0;
}

}  // namespace

SmscLinkSettings ReadSmscLinkSettings(const std::string& routeId) {
    SmscLinkSettings s;
    const RouteAddress address = SplitRouteAddress(routeId);
    s.host = address.host;
    s.port = address.port;
    s.userName = RouteSetting(routeId, RoutingKey("UserName"));
    s.password = RouteSetting(routeId, RoutingKey("Password"));
    s.receive = IsTrueSetting(RouteKey(routeId, ucp_link::UcpLinkKey("Receive")));
    s.senderAddress = RouteSetting(routeId, RoutingKey("SenderAddress"));
    s.bindIp = RouteSetting(routeId, RoutingKey("BindIP"));
    const std::string override = RouteSetting(routeId, RoutingKey("SenderAddressOverride"));
    // An empty value counts as yes, like the struct's default, so only a value that IsTrueSetting
    // rejects turns the override off.
    s.senderAddressOverride = override.empty() || IsTrueSetting(override);
    s.localPort = Port(RouteKey(routeId, ucp_link::UcpLinkKey("LocalPort")));
    const std::string keepAlive = RouteSetting(routeId, RoutingKey("KeepAlive"));
    // Only an empty key falls back to 58 seconds; an explicit "0" stays 0.
    s.keepAliveSeconds =
        keepAlive.empty() ? kDefaultSmscKeepAliveSeconds : ParseNumberSetting(keepAlive);
    s.routeName = RouteKey(routeId, RoutingKey("RouteName"));
    s.disableDeliveryReceipt =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DisableDeliveryReceipt")));
    s.deliveryReportEnroute =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DeliveryReportEnroute")));
    s.receivePort = Port(RouteKey(routeId, ucp_link::UcpLinkKey("ReceivePort")));
    s.outRecipPrefixConvert = RouteSetting(routeId, RoutingKey("OutRecipPrefixConvert"));
    s.outSenderPrefixConvert = RouteSetting(routeId, RoutingKey("OutSenderPrefixConvert"));
    s.windowSize =
        static_cast<int>(ParseNumberSetting(RouteSetting(routeId, RoutingKey("WindowSize"))));
    s.commandTimeoutSeconds =
        static_cast<int>(ParseNumberSetting(RouteKey(routeId, RoutingKey("CommandTimeout"))));
    s.receiveAllowedIps = RouteKey(routeId, ucp_link::UcpLinkKey("ReceiveAllowedIPs"));
    return s;
}

}  // namespace msgrelay::routing
