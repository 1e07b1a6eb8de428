#include "tellink/cimd_settings.h"

#include <cstring>

namespace msgrelay::tellink {
namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

SessionSettings ToSessionSettings(const TellinkSettings* settings, const char* routeId) {
    SessionSettings result;
    if (routeId != nullptr) {
        result.route = routeId;
    }
    if (settings == nullptr) {
        return result;
    }
    if (result.route.empty()) {
        result.route = Text(settings->routeName);
    }
    result.userName = Text(settings->userName);
    result.password = Text(settings->password);
    result.senderAddress = Text(settings->senderAddress);
    result.senderAddressOverride = settings->senderAddressOverride != 0;
    result.receiptsDisabled = settings->disableDeliveryReceipt != 0;
    result.enrouteReports = settings->deliveryReportEnroute != 0;
    if (settings->commandTimeoutSeconds > 0) {
        result.timeout = std::chrono::seconds(settings->commandTimeoutSeconds);
    }
    return result;
}

}  // namespace msgrelay::tellink
