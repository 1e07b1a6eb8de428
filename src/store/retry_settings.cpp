/*
 * Reads a route's retry keys into a RetrySettings record. RouteSetting takes the route section's
 * value when it is non-empty and otherwise the gateway-wide value. NumberSetting keeps the
 * record's default only when both are empty; any other text is parsed, and a negative result
 * becomes 0.
 */
#include "store/retry_settings.h"

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "store/setting_keys.h"

namespace msgrelay {
namespace {

int64_t NumberSetting(std::string_view route, std::string_view key, int64_t defaultValue) {
    const std::string text = RouteSetting(route, key);
    if (text.empty()) {
        return defaultValue;
    }
    // Text that is present but parses negative is held at 0 rather than falling back to the
    // default.
    const long value = ParseNumberSetting(text);
    return value < 0 ? 0 : value;
}

}  // namespace

std::string RouteSetting(std::string_view route, std::string_view key) {
    if (!route.empty()) {
        // An empty value in the route section falls through to GatewaySetting, just as a missing
        // key does.
        std::string value = SmsIniString(RouteSectionName(route), key);
        if (!value.empty()) {
            return value;
        }
    }
    return GatewaySetting(key);
}

RetrySettings LoadRetrySettings(std::string_view route) {
    RetrySettings s;
    s.retryDelay = NumberSetting(route, StoreKey("RetryDelay"), s.retryDelay);
    s.retryDelayMultiplier = NumberSetting(route, StoreKey("RetryDelayMultiplier"), s.retryDelayMultiplier);
    s.retryDelayAfterAttempts =
        NumberSetting(route, StoreKey("RetryDelayAfterAttempts"), s.retryDelayAfterAttempts);
    s.retryDelayMax = NumberSetting(route, StoreKey("RetryDelayMax"), s.retryDelayMax);
    s.retryMaxAttempts = NumberSetting(route, StoreKey("RetryMaxAttempts"), s.retryMaxAttempts);
    s.retryMaxAgeMinutes = NumberSetting(route, StoreKey("RetryMaxAge"), s.retryMaxAgeMinutes);

    // Whether InitRetryDelay has text is kept apart from its number, because ReconnectDelaySeconds
    // picks the failures * 20 rule only when the key is empty. An InitRetryDelay of 0 still
    // selects the growing schedule.
    s.initRetryDelaySet = !RouteSetting(route, StoreKey("InitRetryDelay")).empty();
    s.initRetryDelay = NumberSetting(route, StoreKey("InitRetryDelay"), 0);
    s.initRetryDelayMultiplier =
        NumberSetting(route, StoreKey("InitRetryDelayMultiplier"), s.initRetryDelayMultiplier);
    s.initRetryDelayAfterAttempts =
        NumberSetting(route, StoreKey("InitRetryDelayAfterAttempts"), s.initRetryDelayAfterAttempts);
    s.initRetryDelayMax = NumberSetting(route, StoreKey("InitRetryDelayMax"), s.initRetryDelayMax);
    return s;
}

}  // namespace msgrelay
