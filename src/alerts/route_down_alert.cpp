/*
 * Turns a route's failures and successes into at most one down alert and one recovery notice per
 * outage. Failed marks when the outage began and keeps the latest error. Check alerts once the
 * outage has lasted the limit. Up builds the recovery notice only after an alert and resets all
 * three fields for the next outage.
 */
#include "alerts/route_down_alert.h"

#include <cmath>
#include <cstdlib>

#include "platform/event_sink.h"

namespace msgrelay::alerts {
namespace {

// "45 seconds" under two minutes, else "12 minutes".
std::string Duration(int64_t seconds) {
    if (seconds < 120) {
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    // Integer division: 179 seconds gives "2 minutes".
    return std::to_string(seconds / 60) + " minutes";
}

// A decimal number of minutes ("5", "0.25") as seconds; 0 for anything else.
int64_t MinutesAsSeconds(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 16) {
        return 0;
    }
    // Only digits with at most one point pass, so signs, exponents and words give 0 before strtod
    // sees them; a lone "." fails the digits check.
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return 0;
        }
    }
    if (!digits) {
        return 0;
    }
    const double minutes = std::strtod(std::string(text).c_str(), nullptr);
    // Rounded to whole seconds: "0.25" gives 15, and "0.001" gives 0, which turns the alert off.
    return static_cast<int64_t>(std::llround(minutes * 60));
}

}  // namespace

std::string RouteDisplayPart(std::string_view name, std::string_view id) {
    std::string text = "'" + std::string(name) + "'";
    if (name != id) {
        text += " (" + std::string(id) + ")";
    }
    return text;
}

int64_t RouteDownLimitSeconds(std::string_view routeValue, std::string_view gatewayValue) {
    // Only an empty route value falls back to the gateway's; a route value that is present but not
    // a number gives 0.
    return MinutesAsSeconds(!routeValue.empty() ? routeValue : gatewayValue);
}

void RouteDownWatch::Failed(int64_t now, std::string_view error) {
    // Only the first failure of an outage sets its start; later ones update just the error text.
    if (!downSince_) {
        downSince_ = now;
    }
    lastError_ = std::string(error);
}

std::optional<RouteNotice> RouteDownWatch::Check(int64_t now, int64_t limitSeconds,
                                                 std::string_view name, std::string_view id) {
    // Example: down since 100 with limit 300, Check at 399 returns nothing and at 400 returns the
    // alert with "5 minutes"; later calls return nothing until Up.
    if (!downSince_ || alerted_ || limitSeconds <= 0 || now - *downSince_ < limitSeconds) {
        return std::nullopt;
    }
    alerted_ = true;
    return RouteNotice{platform::kEventError,
                       "SMSC Interface " + RouteDisplayPart(name, id) + " has been down for " +
                           Duration(now - *downSince_) + ".  Last error: " + lastError_};
}

std::optional<RouteNotice> RouteDownWatch::Up(int64_t now, std::string_view name,
                                              std::string_view id) {
    std::optional<RouteNotice> notice;
    // A session that comes up before any alert ends the outage silently.
    if (alerted_ && downSince_) {
        notice =
            RouteNotice{platform::kEventInformation,
                        "SMSC Interface " + RouteDisplayPart(name, id) +
                            " is available again after " + Duration(now - *downSince_) + " down."};
    }
    downSince_.reset();
    alerted_ = false;
    lastError_.clear();
    return notice;
}

}  // namespace msgrelay::alerts
