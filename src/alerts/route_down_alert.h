// The route-down alert's decision: a route whose connection attempts have failed for longer
// than AlertRouteDownMinutes is announced once (level 1, naming the route and its last error);
// when a session comes up again after that, the recovery is announced once (level 0). Pure: the
// route thread reports its failures and successes with the time and sends what it is told to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::alerts {

struct RouteNotice {
    int level;  // platform::EventLevel
    std::string text;
};

// "'<name>' (<id>)", or "'<id>'" when the route has no RouteName of its own: how interface
// alerts name a route.
std::string RouteDisplayPart(std::string_view name, std::string_view id);

// AlertRouteDownMinutes as seconds: the route's own value when it has one, else the gateway's.
// Minutes may have a fraction ("0.5"); empty, 0, negative or not a number: 0 (off).
int64_t RouteDownLimitSeconds(std::string_view routeValue, std::string_view gatewayValue);

class RouteDownWatch {
public:
    // A connection attempt failed at `now` (seconds of a clock that does not go back). The
    // first failure after a success starts the outage.
    void Failed(int64_t now, std::string_view error);
    // The outage's alert, once, when it has lasted `limitSeconds` (0: never) by `now`. The
    // route is named by `name` and `id` as RouteDisplayPart takes them.
    std::optional<RouteNotice> Check(int64_t now, int64_t limitSeconds, std::string_view name,
                                     std::string_view id);
    // A session came up at `now`: ends the outage; the recovery notice when it was alerted.
    std::optional<RouteNotice> Up(int64_t now, std::string_view name, std::string_view id);

private:
    std::optional<int64_t> downSince_;
    std::string lastError_;
    bool alerted_ = false;
};

}  // namespace msgrelay::alerts
