// The route an accounting reply chooses ("SMSCRoute="): a configured route, named by its id
// (a "Modem%u" value of [SMSGW]) or its RouteName, or "localuser:" and an account that
// receives messages (its directory holds RECV.FLG). Read live from SMSGW.INI and the users
// directory.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::accounts {

struct AccountingRouteCheck {
    bool valid = false;
    // Why not, as the debug log and the reject text say it: "Unknown smscRoute=<value>" or
    // "localuser:<account> does not receive messages".
    std::string problem;
};

AccountingRouteCheck CheckAccountingRoute(std::string_view value);

}  // namespace msgrelay::accounts
