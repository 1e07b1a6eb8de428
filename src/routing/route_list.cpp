/*
 * Reads the configured routes and their settings. The routes are the values of the numbered Modem
 * keys, read in order up to the first empty one. Each route's settings sit in an INI section named
 * after its id with any "Modem - " prefix removed. Route ids compare without case and without that
 * prefix, and a link type, host and port are read from the id's prefix and text.
 */
#include "routing/route_list.h"

#include <strings.h>

#include <array>
#include <cstdio>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/setting_keys.h"

namespace msgrelay {

namespace route_text {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strncasecmp reads no further than either view and needs no
    // terminator.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) {
        return true;
    }
    // Tries every start position; a part longer than the text gives no iteration and false.
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace route_text

using route_text::EqualNoCase;
using route_text::StartsWithNoCase;

namespace {

constexpr std::string_view kModemPrefix = "Modem - ";

struct Prefix {
    std::string_view text;
    LinkType type;
};
// Tried front to back, first match winning; an id with none of these prefixes is a GSM modem in
// LinkTypeOf, and keeps its whole text in SplitRouteAddress.
constexpr std::array<Prefix, 6> kLinkPrefixes = {{{"SMPP - ", LinkType::kSmpp},
                                                  {"UCP - ", LinkType::kUcp},
                                                  {"CIMD - ", LinkType::kCimd},
                                                  {"HTTP - ", LinkType::kHttp},
                                                  {"IPModem - ", LinkType::kIpModem},
                                                  {"SDKLink - ", LinkType::kSdkLink}}};

}  // namespace

LinkType LinkTypeOf(std::string_view routeId) {
    for (const auto& prefix : kLinkPrefixes) {
        if (StartsWithNoCase(routeId, prefix.text)) {
            return prefix.type;
        }
    }
    return LinkType::kGsmModem;
}

RouteAddress SplitRouteAddress(std::string_view routeId) {
    RouteAddress address;
    std::string_view rest = routeId;
    for (const auto& prefix : kLinkPrefixes) {
        if (StartsWithNoCase(routeId, prefix.text)) {
            rest = routeId.substr(prefix.text.size());
            break;
        }
    }
    address.rest = std::string(rest);
    // The host runs to the first colon, or is all of rest without one: "SMPP - h:2775x" gives host
    // "h" and port 2775, the trailing "x" ignored.
    const size_t colon = rest.find(':');
    address.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        unsigned long port = 0;
        size_t i = colon + 1;
        // The limit in the loop stops reading once the value passes 65535, so it cannot overflow;
        // "h:70000" then gives port 0, as does "h:" with no digits.
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && port <= 65535; ++i) {
            port = port * 10 + static_cast<unsigned>(rest[i] - '0');
        }
        address.port = port <= 65535 ? static_cast<unsigned>(port) : 0;
    }
    return address;
}

std::string_view StripModemPrefix(std::string_view routeId) {
    return StartsWithNoCase(routeId, kModemPrefix) ? routeId.substr(kModemPrefix.size()) : routeId;
}

bool SameRouteId(std::string_view a, std::string_view b) {
    return EqualNoCase(StripModemPrefix(a), StripModemPrefix(b));
}

std::vector<std::string> ListRoutes() {
    std::vector<std::string> routes;
    // Numbering starts at 1 and ends at the first empty value, so a gap hides every later route.
    for (unsigned n = 1;; ++n) {
        const std::string key = RoutingKey("Modem").Numbered(n);
        std::string id = GatewaySetting(key);
        if (id.empty()) {
            return routes;
        }
        routes.push_back(std::move(id));
    }
}

std::optional<unsigned> RouteNumber(std::string_view routeId) {
    const auto routes = ListRoutes();
    for (size_t i = 0; i < routes.size(); ++i) {
        if (SameRouteId(routes[i], routeId)) {
            // Route numbers are 1-based positions in that list.
            return static_cast<unsigned>(i + 1);
        }
    }
    return std::nullopt;
}

std::string RouteSectionOf(std::string_view routeId) {
    // Without the strip a configured "Modem - COM3" would read [Modem - Modem - COM3].
    return RouteSectionName(StripModemPrefix(routeId));
}

std::string RouteIdFromSection(std::string_view section) {
    // The core's RouteDisplayName undoes the bracket escapes of a section name.
    const std::string unescaped = RouteDisplayName(section);
    return std::string(StripModemPrefix(unescaped));
}

bool IsRouteSection(std::string_view section) {
    for (const auto& route : ListRoutes()) {
        // Each route's section name is rebuilt and compared without case.
        if (EqualNoCase(RouteSectionOf(route), section)) {
            return true;
        }
    }
    return false;
}

std::string RouteKey(std::string_view routeId, std::string_view key, unsigned size) {
    return SmsIniString(RouteSectionOf(routeId), key, {}, size);
}

bool RouteFlagKey(std::string_view routeId, std::string_view key) {
    return IsTrueSetting(RouteKey(routeId, key));
}

std::string RouteNameOrId(std::string_view routeId) {
    std::string name = RouteKey(routeId, RoutingKey("RouteName"), kRouteNameSize);
    return name.empty() ? std::string(routeId) : name;
}

bool ValidateSMSCRoute(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const auto& route : ListRoutes()) {
        // A name passes as a route id (a leading "Modem - " ignored) or as a RouteName, which
        // compares whole and without case, with no prefix removed.
        if (SameRouteId(route, name)) {
            return true;
        }
        const std::string routeName = RouteKey(route, RoutingKey("RouteName"), kRouteNameSize);
        if (!routeName.empty() && EqualNoCase(routeName, name)) {
            return true;
        }
    }
    DebugLog("ValidateSMSCRoute", "Unknown smscRoute=" + std::string(name));
    return false;
}

bool CheckInvalidRoute(std::string_view explicitRoute, int* noOtherRoute) {
    // Exact, case-sensitive compare; for any other route *noOtherRoute is left untouched.
    if (explicitRoute != kInvalidRouteMarker) {
        return false;
    }
    if (noOtherRoute != nullptr) {
        *noOtherRoute = 1;
    }
    DebugLog("CheckInvalidRoute", explicitRoute);
    return true;
}

}  // namespace msgrelay
