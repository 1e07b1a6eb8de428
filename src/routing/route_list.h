// The configured routes: the route list of [SMSGW], route ids and their link types, the
// section each route's settings live in, and the check of a route named by a submitter.
//
// The route list is the values of [SMSGW] Modem1, Modem2, ... up to the first empty one; a
// route's position in it is its route number (number 0 stands for the SDK link virtual SMSC,
// which is not listed). Everything here is read live through acctstore, so an edited SMSGW.INI
// takes effect at the next call.
//
// Route ids compare without regard to case, and a leading "Modem - " is not significant: "COM3"
// and "Modem - COM3" are one route with one section, [Modem - COM3].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgrelay {

// Case-insensitive text helpers shared by the routing files.
namespace route_text {
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool ContainsNoCase(std::string_view text, std::string_view part);
}  // namespace route_text

// The marker a submission stores as its explicit route when the requested route is unknown.
inline constexpr std::string_view kInvalidRouteMarker = "~~invalid~~";
// The route id of the SDK link virtual SMSC (route number 0).
inline constexpr std::string_view kSdkLinkVirtualRoute = "SDKLINK - VirtualSMSC";
// The most of a RouteName value that is read.
inline constexpr unsigned kRouteNameSize = 151;

enum class LinkType { kSmpp, kUcp, kCimd, kHttp, kIpModem, kSdkLink, kGsmModem };

// The link type given by the route id's prefix; an id with none of them is a GSM modem.
LinkType LinkTypeOf(std::string_view routeId);

// The part of a route id after its link prefix, and for the network links its host and port
// (host: up to the first colon; port: the decimal number after it, 0 when absent or invalid).
struct RouteAddress {
    std::string rest;
    std::string host;
    unsigned port = 0;
};
RouteAddress SplitRouteAddress(std::string_view routeId);

// The id without a leading "Modem - ".
std::string_view StripModemPrefix(std::string_view routeId);
// True when the two ids name the same route.
bool SameRouteId(std::string_view a, std::string_view b);

// The values of [SMSGW] Modem1, Modem2, ... up to the first empty one, in order.
std::vector<std::string> ListRoutes();
// The route number (1-based position in the route list) of a route, or nullopt when unlisted.
std::optional<unsigned> RouteNumber(std::string_view routeId);

// The SMSGW.INI section of a route id (the id's leading "Modem - " is not doubled).
std::string RouteSectionOf(std::string_view routeId);
// The route id a section name stands for: bracket escapes undone, a leading "Modem - " removed.
std::string RouteIdFromSection(std::string_view section);
// True when the section is the section of a listed route.
bool IsRouteSection(std::string_view section);

// A key of the route's own section (no fallback to [SMSGW]).
std::string RouteKey(std::string_view routeId, std::string_view key, unsigned size = 500);
// The flag key of the route's section (IsTrueSetting).
bool RouteFlagKey(std::string_view routeId, std::string_view key);

// The route's RouteName, or its id when that is empty.
std::string RouteNameOrId(std::string_view routeId);

// True when `name` is the id or the RouteName of a listed route. Otherwise "Unknown
// smscRoute=" and the name are logged under "ValidateSMSCRoute" and the answer is no; an empty
// name is no without a log.
bool ValidateSMSCRoute(std::string_view name);

// True when the explicit route is the invalid-route marker: then `*noOtherRoute` (when given)
// is set to 1 and the value is logged under "CheckInvalidRoute".
bool CheckInvalidRoute(std::string_view explicitRoute, int* noOtherRoute);

}  // namespace msgrelay
