/*
 * Checks the route an accounting reply names. A value that starts with "localuser:", in any case,
 * is valid only when that account's directory holds the receive flag. Any other value must match a
 * configured route by its id or, without regard to case, by its RouteName. Routes and directories
 * are read on each call, and nothing is kept between calls.
 */
#include "accounts/accounting_route.h"

#include <strings.h>

#include "core/directories.h"
#include "platform/files.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"

namespace msgrelay::accounts {
namespace {

constexpr std::string_view kLocalUserPrefix = "localuser:";
constexpr std::string_view kReceiveFlag = "RECV.FLG";

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AccountReceives(std::string_view account) {
    // An account name that cannot be a directory name has no directory, so no flag.
    const std::optional<std::string> directory = UserDirectory(account);
    return directory && platform::FindNameNoCase(*directory, kReceiveFlag).has_value();
}

bool IsConfiguredRoute(std::string_view value) {
    // An empty RouteName is skipped, so a route without a name can match only by its id.
    for (const std::string& route : ListRoutes()) {
        if (SameRouteId(route, value)) {
            return true;
        }
        const std::string name = RouteKey(route, RoutingKey("RouteName"), kRouteNameSize);
        if (!name.empty() && EqualNoCase(name, value)) {
            return true;
        }
    }
    return false;
}

}  // namespace

AccountingRouteCheck CheckAccountingRoute(std::string_view value) {
    AccountingRouteCheck check;
    if (value.size() >= kLocalUserPrefix.size() &&
        EqualNoCase(value.substr(0, kLocalUserPrefix.size()), kLocalUserPrefix)) {
        const std::string_view account = value.substr(kLocalUserPrefix.size());
        check.valid = AccountReceives(account);
        if (!check.valid) {
            // The problem text spells the prefix in lower case, whatever spelling the reply used.
            check.problem = "localuser:" + std::string(account) + " does not receive messages";
        }
        return check;
    }
    check.valid = IsConfiguredRoute(value);
    if (!check.valid) {
        check.problem = "Unknown smscRoute=" + std::string(value);
    }
    return check;
}

}  // namespace msgrelay::accounts
