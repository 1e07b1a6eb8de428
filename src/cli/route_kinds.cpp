/*
 * Turns LinkTypeOf's verdict on a route id into a readable link kind for status output.
 */
#include "cli/route_kinds.h"

#include "routing/route_list.h"

namespace msgrelay::cli {

const char* LinkKindName(std::string_view routeId) {
    switch (LinkTypeOf(routeId)) {
        case LinkType::kSmpp:
            return "SMPP link";
        case LinkType::kUcp:
            return "UCP link";
        case LinkType::kCimd:
            return "CIMD link";
        case LinkType::kHttp:
            return "HTTP link";
        case LinkType::kIpModem:
            return "modem over TCP";
        case LinkType::kSdkLink:
            return "SDK link";
        case LinkType::kGsmModem:
            return "GSM modem";
    }
    // Reached only by a value that none of the cases names.
    return "unknown link";
}

}  // namespace msgrelay::cli
