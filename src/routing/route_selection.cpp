#include "routing/route_selection.h"

#include <optional>

#include "core/ini.h"
#include "core/settings.h"
#include "routing/match_pattern.h"
#include "routing/route_list.h"
#include "routing/route_predicates.h"
#include "routing/setting_keys.h"

namespace msgrelay {
namespace {

using route_text::EqualNoCase;
using route_text::StartsWithNoCase;

constexpr std::string_view kSdkLinkPrefix = "SDKLink - ";

// True when the SDK link is on and [SDKLink] lists the recipient.
bool IsSdkLinkRecipient(std::string_view recipient) {
    return !recipient.empty() && IsTrueSetting(GatewaySetting(RoutingKey("SDKLinkEnabled"))) &&
           !SmsIniString(kSdkLinkSection, recipient).empty();
}

// A recipient-pattern entry that could carry the message for route R: the pattern matches, R
// is not blocked, and R (when it is not the asking route, whose own restrictions were checked
// already) takes this user and this content.
bool EntryQualifies(const RoutingLists& lists, const RouteQuery& message, const RoutingEntry& entry,
                    std::string_view askingRoute) {
    if (entry.kind != RoutingEntry::Kind::kRecipient ||
        !MatchPattern(entry.pattern, message.recipient) ||
        CheckBlockedRoute(lists, entry.route, message.recipient, message.serviceType)) {
        return false;
    }
    if (!askingRoute.empty() && SameRouteId(entry.route, askingRoute)) {
        return true;
    }
    return IsUserAllowedOnRoute(message.user, entry.route) &&
           IsContentAllowedOnRoute(entry.route, message.isBinary);
}

// Walks the qualifying recipient-pattern entries in list order with the ranking both selection
// functions share: once an entry of a best-service-type route has been seen only such entries
// count (and the best length starts again), and a longer pattern beats a shorter one. `offer`
// is called with each entry and a verdict: kNewBest (longer, or the first best-service-type
// entry) or kTie (same length as the best so far).
enum class Rank { kNewBest, kTie };
template <typename Offer>
void RankRecipientEntries(const RoutingLists& lists, const RouteQuery& message,
                          std::string_view askingRoute, bool requireSenderClaim, Offer offer) {
    bool seenServiceTypeBest = false;
    bool any = false;
    size_t bestLength = 0;
    for (const auto& entry : *lists.routes) {
        if (requireSenderClaim && !IsPreferredSenderRoute(lists, message.sender, entry.route)) {
            continue;
        }
        if (!EntryQualifies(lists, message, entry, askingRoute)) {
            continue;
        }
        const bool serviceTypeBest =
            IsBestServiceTypeRoute(lists, entry.route, message.serviceType);
        if (seenServiceTypeBest && !serviceTypeBest) {
            continue;
        }
        if (serviceTypeBest && !seenServiceTypeBest) {
            seenServiceTypeBest = true;
            any = false;
            bestLength = 0;
        }
        const size_t length = entry.pattern.size();
        if (!any || length > bestLength) {
            any = true;
            bestLength = length;
            offer(entry, Rank::kNewBest);
        } else if (length == bestLength) {
            offer(entry, Rank::kTie);
        }
    }
}

// The route of the best recipient-pattern entry for `route`'s decision; ties go to `route`,
// otherwise to the earlier entry.
std::optional<std::string> BestRecipientRoute(const RoutingLists& lists, const RouteQuery& message,
                                              std::string_view route, bool requireSenderClaim) {
    std::optional<std::string> best;
    RankRecipientEntries(lists, message, route, requireSenderClaim,
                         [&](const RoutingEntry& entry, Rank rank) {
                             if (rank == Rank::kNewBest ||
                                 (SameRouteId(entry.route, route) && !SameRouteId(*best, route))) {
                                 best = entry.route;
                             }
                         });
    return best;
}

// Step 4: the route claims the sender (it is one of the sender's preferred routes).
bool ClaimedSenderDecision(const RoutingLists& lists, const RouteQuery& message,
                           std::string_view route) {
    std::optional<std::string> choice =
        BestRecipientRoute(lists, message, route, /*requireSenderClaim=*/true);
    if (!choice) {
        for (const auto& entry : *lists.senders) {
            if (EqualNoCase(entry.sender, message.sender) && !RoutePrefOnly(entry.route) &&
                !(choice && SameRouteId(*choice, route))) {
                choice = entry.route;
            }
        }
    }
    if (!choice && !RouteHasRouteKeys(route)) {
        choice = std::string(route);
    }
    if (!choice) {
        for (const auto& entry : *lists.senders) {
            if (EqualNoCase(entry.sender, message.sender) && !RouteHasRouteKeys(entry.route)) {
                choice = entry.route;
            }
        }
    }
    return !choice || SameRouteId(*choice, route);
}

// Step 7: could any listed route take the message?
bool AnyRouteCouldTake(const RoutingLists& lists, const RouteQuery& message, std::string_view route,
                       bool serviceTypeBest) {
    for (const auto& other : ListRoutes()) {
        if (serviceTypeBest && !SameRouteId(other, route) &&
            !IsBestServiceTypeRoute(lists, other, message.serviceType)) {
            continue;
        }
        // A route that refuses this user or this content can never take the message: counting
        // it would leave the message queued for good instead of rejected.
        if (!RoutePrefOnly(other) &&
            !CheckBlockedRoute(lists, other, message.recipient, message.serviceType) &&
            IsUserAllowedOnRoute(message.user, other) &&
            IsContentAllowedOnRoute(other, message.isBinary)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool RouteAcceptsMessage(const RoutingLists& lists, const RouteQuery& message,
                         std::string_view route, int* noOtherRoute) {
    // 1. SDK link.
    if (IsTrueSetting(GatewaySetting(RoutingKey("SDKLinkEnabled")))) {
        if (IsSdkLinkRecipient(message.recipient)) {
            return StartsWithNoCase(route, kSdkLinkPrefix);
        }
        if (StartsWithNoCase(route, kSdkLinkPrefix)) {
            return false;
        }
    }

    // 2. Content and user.
    if (!IsContentAllowedOnRoute(route, message.isBinary) ||
        !IsUserAllowedOnRoute(message.user, route)) {
        if (noOtherRoute != nullptr) {
            *noOtherRoute = 0;
        }
        return false;
    }

    // 3. Service type.
    const bool serviceTypeBest = IsBestServiceTypeRoute(lists, route, message.serviceType);
    if (!serviceTypeBest && HasOtherServiceTypeRoute(lists, route, message.serviceType)) {
        return false;
    }

    // 4. Preferred senders.
    if (!message.sender.empty()) {
        if (IsPreferredSenderRoute(lists, message.sender, route)) {
            return ClaimedSenderDecision(lists, message, route);
        }
        for (const auto& entry : *lists.senders) {
            if (!EqualNoCase(entry.sender, message.sender) || SameRouteId(entry.route, route)) {
                continue;
            }
            if (!serviceTypeBest ||
                IsBestServiceTypeRoute(lists, entry.route, message.serviceType)) {
                return false;
            }
        }
    }

    // 5. Recipient patterns.
    if (const auto best = BestRecipientRoute(lists, message, route, /*requireSenderClaim=*/false)) {
        return SameRouteId(*best, route);
    }

    // 6. Default route.
    if (!RoutePrefOnly(route) &&
        !CheckBlockedRoute(lists, route, message.recipient, message.serviceType)) {
        return true;
    }

    // 7. Preferred-only (or blocked) route.
    if (noOtherRoute != nullptr) {
        *noOtherRoute = AnyRouteCouldTake(lists, message, route, serviceTypeBest) ? 0 : 1;
    }
    return false;
}

std::vector<std::string> ListCandidateRoutes(const RoutingLists& lists, const RouteQuery& message) {
    std::vector<std::string> candidates;
    const auto add = [&candidates](std::string_view route) {
        for (const auto& listed : candidates) {
            if (SameRouteId(listed, route)) {
                return;
            }
        }
        candidates.emplace_back(route);
    };
    // Only routes whose full check agrees are listed (see the header).
    const auto accepts = [&](std::string_view route) {
        return RouteAcceptsMessage(lists, message, route);
    };

    if (IsSdkLinkRecipient(message.recipient)) {
        return {std::string(kSdkLinkVirtualRoute)};
    }

    if (!message.sender.empty()) {
        for (const auto& entry : *lists.senders) {
            if (EqualNoCase(entry.sender, message.sender) && accepts(entry.route)) {
                add(entry.route);
            }
        }
        if (!candidates.empty()) {
            return candidates;
        }
    }

    bool anyPattern = false;
    RankRecipientEntries(lists, message, /*askingRoute=*/{}, /*requireSenderClaim=*/false,
                         [&](const RoutingEntry& entry, Rank rank) {
                             anyPattern = true;
                             if (rank == Rank::kNewBest) {
                                 candidates.clear();
                             }
                             add(entry.route);
                         });
    if (anyPattern) {
        std::erase_if(candidates, [&](const std::string& route) { return !accepts(route); });
        return candidates;
    }

    for (const auto& route : ListRoutes()) {
        if (!RoutePrefOnly(route) &&
            !CheckBlockedRoute(lists, route, message.recipient, message.serviceType) &&
            IsUserAllowedOnRoute(message.user, route) &&
            IsContentAllowedOnRoute(route, message.isBinary) && accepts(route)) {
            add(route);
        }
    }
    return candidates;
}

}  // namespace msgrelay
