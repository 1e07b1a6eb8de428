/*
 * Records a route's status through the route status store, and answers whether a primary has
 * failed by walking the configured route list once.
 */
#include "routing/route_backup.h"

#include <string>

#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/route_status.h"

namespace msgrelay {

bool SetRouteStatus(std::string_view routeId, std::string_view text) {
    return SetRouteError(routeId, text);
}

bool PrimaryRouteFailed(std::string_view name) {
    const std::string_view primary = StripModemPrefix(name);
    if (primary.empty()) {
        return false;
    }
    bool failedPrimary = false;
    for (const auto& route : ListRoutes()) {
        if (SameRouteId(route, primary)) {
            // A route whose id is the name ends the walk at once, even when RouteName primaries
            // seen before it had failed.
            return !GetRouteError(route).empty();
        }
        // Routes with BackupForRoute set never count as primaries, even when their RouteName is
        // the name.
        if (!RouteKey(route, RoutingKey("BackupForRoute")).empty()) {
            continue;
        }
        const std::string routeName = RouteKey(route, RoutingKey("RouteName"), kRouteNameSize);
        if (!routeName.empty() && route_text::EqualNoCase(StripModemPrefix(routeName), primary)) {
            if (GetRouteError(route).empty()) {
                return false;  // one healthy primary is enough
            }
            failedPrimary = true;
        }
    }
    return failedPrimary;
}

}  // namespace msgrelay
