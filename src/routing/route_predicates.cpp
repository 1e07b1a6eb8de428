/*
 * Answers the per-route yes/no questions of route selection, each one either from the route's own
 * section keys or by a linear walk of the caller's list snapshot. The two service_type questions
 * share one walk that finds the longest matching service_type head and whether the given route
 * holds it. Block checking walks only the given route's routing entries and returns at the first
 * block that matches.
 */
#include "routing/route_predicates.h"

#include <cstdio>

#include "core/debug_log.h"
#include "core/settings.h"
#include "routing/match_pattern.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay {
namespace {

using route_text::EqualNoCase;
using route_text::StartsWithNoCase;

// AllowedUser1 ... are read up to here (or the first empty one).
constexpr unsigned kMaxAllowedUsers = 10000;
constexpr std::string_view kLocalSystem = "localsystem";
constexpr std::string_view kLocalSystemPrefix = "localsystem-";

// The length of the winning service_type head, or 0 when no entry matches; `routeWins` tells
// whether an entry of `route` has that length.
size_t BestServiceTypeLength(const RoutingLists& lists, std::string_view route,
                             std::string_view serviceType, bool* routeWins) {
    // Example: route R has "=service_type=A*" (16 characters) and route S has "=service_type=ABC"
    // (17). For service type ABC both match, so best is 17 and routeWins is false: S is best and R
    // is not. Block entries never count here.
    size_t best = 0;
    *routeWins = false;
    for (const auto& entry : *lists.routes) {
        if (entry.kind != RoutingEntry::Kind::kAttribute || !entry.byServiceType ||
            !MatchPattern(entry.serviceTypePattern, serviceType)) {
            continue;
        }
        const bool mine = SameRouteId(entry.route, route);
        // A strictly longer head resets routeWins to whether that entry belongs to this route; an
        // equal head can only set it.
        if (entry.head.size() > best) {
            best = entry.head.size();
            *routeWins = mine;
        } else if (entry.head.size() == best && mine) {
            *routeWins = true;
        }
    }
    return best;
}

}  // namespace

bool IsContentAllowedOnRoute(std::string_view route, bool isBinary) {
    const std::string only = RouteKey(route, RoutingKey("BinaryOrTextOnly"));
    // Compared without case; an empty value or any other value allows both kinds.
    if (EqualNoCase(only, "Binary")) {
        return isBinary;
    }
    if (EqualNoCase(only, "Text")) {
        return !isBinary;
    }
    return true;
}

bool IsUserAllowedOnRoute(std::string_view user, std::string_view route) {
    if (!RouteFlagKey(route, RoutingKey("AllowedUserOnly"))) {
        return true;
    }
    // Stops at the first empty AllowedUserN, so with the flag on and AllowedUser1 empty no user is
    // allowed.
    for (unsigned n = 1; n <= kMaxAllowedUsers; ++n) {
        const std::string key = RoutingKey("AllowedUser").Numbered(n);
        const std::string allowed = RouteKey(route, key);
        if (allowed.empty()) {
            break;
        }
        // "localsystem" also admits any user starting with "localsystem-", such as
        // "LocalSystem-2", without regard to case.
        if (EqualNoCase(allowed, user) ||
            (EqualNoCase(allowed, kLocalSystem) && StartsWithNoCase(user, kLocalSystemPrefix))) {
            return true;
        }
    }
    return false;
}

bool ExplicitRouteAllowed(std::string_view route, std::string_view user, bool isBinary) {
    // Content is checked first; the user list is read only when the content passes.
    return IsContentAllowedOnRoute(route, isBinary) && IsUserAllowedOnRoute(user, route);
}

bool IsPreferredSenderRoute(const RoutingLists& lists, std::string_view sender,
                            std::string_view route) {
    for (const auto& entry : *lists.senders) {
        if (EqualNoCase(entry.sender, sender) && SameRouteId(entry.route, route)) {
            return true;
        }
    }
    return false;
}

bool IsBestServiceTypeRoute(const RoutingLists& lists, std::string_view route,
                            std::string_view serviceType) {
    bool routeWins = false;
    return BestServiceTypeLength(lists, route, serviceType, &routeWins) > 0 && routeWins;
}

bool HasOtherServiceTypeRoute(const RoutingLists& lists, std::string_view route,
                              std::string_view serviceType) {
    bool routeWins = false;
    return BestServiceTypeLength(lists, route, serviceType, &routeWins) > 0 && !routeWins;
}

bool RoutePrefOnly(std::string_view route) {
    return RouteFlagKey(route, RoutingKey("RoutePrefOnly"));
}

bool RouteHasRouteKeys(std::string_view route) {
    // Only Route1 is read, in line with the collector, which stops at the first empty RouteN.
    return !RouteKey(route, RoutingKey("Route").Numbered(1)).empty();
}

bool CheckBlockedRoute(const RoutingLists& lists, std::string_view route,
                       std::string_view recipient, std::string_view serviceType) {
    bool restricted = false;
    bool serviceTypeMatched = false;
    for (const auto& entry : *lists.routes) {
        if (!SameRouteId(entry.route, route)) {
            continue;
        }
        // The first matching block returns at once, so list order decides which pattern is logged;
        // a block on an attribute other than service_type never blocks.
        if (entry.kind == RoutingEntry::Kind::kBlock) {
            bool blocked = false;
            std::string_view pattern;
            if (!entry.attribute) {
                pattern = entry.pattern;
                blocked = MatchPattern(entry.pattern, recipient);
            } else if (entry.byServiceType) {
                // Drops the "!" so the logged pattern reads like "=service_type=X".
                pattern = std::string_view(entry.head).substr(1);
                blocked = MatchPattern(entry.serviceTypePattern, serviceType);
            }
            if (blocked) {
                // The log line is built only when tracing is on.
                if (DebugTraceEnabled()) {
                    const std::string line = std::string(recipient) +
                                             (serviceType.empty() ? "" : "/") +
                                             std::string(serviceType) + " is blocked for route " +
                                             std::string(route) + ": " + std::string(pattern);
                    DebugLog("CheckBlockedRoute", line);
                }
                return true;
            }
        } else if (entry.kind == RoutingEntry::Kind::kAttribute) {
            // Any attribute entry limits the route to what its attributes select; only
            // service_type selects anything.
            restricted = true;
            serviceTypeMatched =
                serviceTypeMatched ||
                (entry.byServiceType && MatchPattern(entry.serviceTypePattern, serviceType));
        }
    }
    // A route whose only attribute entry is "=foo=1" is restricted with nothing able to match, so
    // every message is blocked for it.
    if (restricted && !serviceTypeMatched) {
        if (DebugEnabled()) {
            DebugLog("CheckBlockedRoute", std::string(serviceType) +
                                              " does not match service type for route " +
                                              std::string(route));
        }
        return true;
    }
    return false;
}

}  // namespace msgrelay
