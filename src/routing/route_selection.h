// Route selection: may this route send this message, and which routes may.
//
// Every route thread asks RouteAcceptsMessage of every queued message that names no route, so
// equally eligible routes share the load: where two routes rank the same for a message (equal
// pattern lengths, or no patterns at all), each considers itself the best, and whichever thread
// reaches the file first sends it. ListCandidateRoutes gives the set for the route cache, so
// other threads can decide from the file name alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "routing/route_lists.h"

namespace msgrelay {

// What selection looks at in a message.
struct RouteQuery {
    std::string_view user = {};    // SubmitUser
    std::string_view sender = {};  // may be empty
    std::string_view recipient = {};
    bool isBinary = false;
    std::string_view serviceType = {};  // empty when none
};

// Whether `route` may send the message, in this order (the first step that decides ends it):
//  1. SDK link: with SDKLinkEnabled, a recipient listed in [SDKLink] goes to SDK link routes
//     only, and SDK link routes take nothing else.
//  2. The route's content and user restrictions (noOtherRoute is cleared when they refuse).
//  3. A route that is not the best for the service type declines when another route is.
//  4. Preferred senders (when the sender is not empty).
//  5. The longest matching recipient pattern among routes that could take the message.
//  6. Default route: a route without RoutePrefOnly that is not blocked.
//  7. Otherwise no; `*noOtherRoute` (when given) is 1 when no listed route could take it either,
//     and the route thread then rejects the message.
bool RouteAcceptsMessage(const RoutingLists& lists, const RouteQuery& message,
                         std::string_view route, int* noOtherRoute = nullptr);

// The routes that would accept the message, for the route cache: "SDKLINK - VirtualSMSC" alone
// for an SDK link recipient; else the preferred-sender routes that accept it; else the routes of
// the longest matching recipient patterns (ties all kept); else every default route. A route
// whose own full check would refuse the message is never listed, so a cache hit admits no more
// than the full check does.
std::vector<std::string> ListCandidateRoutes(const RoutingLists& lists, const RouteQuery& message);

}  // namespace msgrelay
