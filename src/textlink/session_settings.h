// A session's settings from the block the gateway hands a protocol library's bind
// (EmilinkSettings, TellinkSettings) and the route id the call names.
#pragma once

#include <chrono>
#include <cstring>
#include <string>

namespace msgrelay::textlink {

template <size_t N>
std::string BlockText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// `Settings` is the library's SessionSettings; without a block only the route is set. The
// block's window (where it has one) is at least 1; its command time-out replaces the default
// when set.
template <typename Settings, typename Block>
Settings SessionSettingsFrom(const Block* block, const char* routeId) {
    Settings result;
    if (routeId != nullptr) {
        result.route = routeId;
    }
    if (block == nullptr) {
        return result;
    }
    if (result.route.empty()) {
        result.route = BlockText(block->routeName);
    }
    result.userName = BlockText(block->userName);
    result.password = BlockText(block->password);
    result.senderAddress = BlockText(block->senderAddress);
    result.senderAddressOverride = block->senderAddressOverride != 0;
    result.receiptsDisabled = block->disableDeliveryReceipt != 0;
    result.enrouteReports = block->deliveryReportEnroute != 0;
    if constexpr (requires { block->windowSize; }) {
        result.windowSize = block->windowSize > 0 ? block->windowSize : 1;
    }
    if (block->commandTimeoutSeconds > 0) {
        result.timeout = std::chrono::seconds(block->commandTimeoutSeconds);
    }
    return result;
}

}  // namespace msgrelay::textlink
