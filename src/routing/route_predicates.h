// The per-route tests route selection is made of. Each reads the route's own section through
// acctstore on every call, so edited keys apply at once; those that walk a list take the
// snapshot the caller holds, so one decision sees one version of the lists.
//
// Route ids compare as SameRouteId does (without case, "Modem - " not significant); senders,
// users and patterns compare without case.
#pragma once

#include <string_view>

#include "routing/route_lists.h"

namespace msgrelay {

// No when BinaryOrTextOnly is "Binary" and the message is text, or "Text" and it is binary.
bool IsContentAllowedOnRoute(std::string_view route, bool isBinary);

// Yes when AllowedUserOnly is off; otherwise when one of AllowedUser1, AllowedUser2, ... (up to
// the first empty) is the user, or is "localsystem" and the user starts with "localsystem-".
bool IsUserAllowedOnRoute(std::string_view user, std::string_view route);

// The checks a route makes of a message that names it explicitly: the route's user and content
// restrictions hold for such a message too, so naming a route cannot get around them.
bool ExplicitRouteAllowed(std::string_view route, std::string_view user, bool isBinary);

// Yes when the preferred sender list pairs this sender with this route.
bool IsPreferredSenderRoute(const RoutingLists& lists, std::string_view sender,
                            std::string_view route);

// Among the service_type entries whose pattern matches the service type, the longest head wins
// and an entry of `route` wins a tie. Best: the winner is `route`. Other: the winner is another
// route. Both are no when nothing matches.
bool IsBestServiceTypeRoute(const RoutingLists& lists, std::string_view route,
                            std::string_view serviceType);
bool HasOtherServiceTypeRoute(const RoutingLists& lists, std::string_view route,
                              std::string_view serviceType);

// The flag key RoutePrefOnly; and whether the route has any routing entry (a Route1 key).
bool RoutePrefOnly(std::string_view route);
bool RouteHasRouteKeys(std::string_view route);

// Yes when a block entry of the route matches (recipient pattern, or service type pattern), or
// when the route has service_type entries and none matches the message's service type. The
// first case is logged under "CheckBlockedRoute" with Debug2, the second with Debug.
bool CheckBlockedRoute(const RoutingLists& lists, std::string_view route,
                       std::string_view recipient, std::string_view serviceType);

}  // namespace msgrelay
