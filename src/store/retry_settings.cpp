#include "store/retry_settings.h"

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"

namespace msgrelay {
namespace {

int64_t NumberSetting(std::string_view route, std::string_view key, int64_t defaultValue) {
    const std::string text = RouteSetting(route, key);
    if (text.empty()) {
        return defaultValue;
    }
    const long value = ParseNumberSetting(text);
    return value < 0 ? 0 : value;
}

}  // namespace

std::string RouteSetting(std::string_view route, std::string_view key) {
    if (!route.empty()) {
        std::string value = SmsIniString(RouteSectionName(route), key);
        if (!value.empty()) {
            return value;
        }
    }
    return GatewaySetting(key);
}

RetrySettings LoadRetrySettings(std::string_view route) {
    RetrySettings s;
    s.retryDelay = NumberSetting(route, "RetryDelay", s.retryDelay);
    s.retryDelayMultiplier = NumberSetting(route, "RetryDelayMultiplier", s.retryDelayMultiplier);
    s.retryDelayAfterAttempts =
        NumberSetting(route, "RetryDelayAfterAttempts", s.retryDelayAfterAttempts);
    s.retryDelayMax = NumberSetting(route, "RetryDelayMax", s.retryDelayMax);
    s.retryMaxAttempts = NumberSetting(route, "RetryMaxAttempts", s.retryMaxAttempts);
    s.retryMaxAgeMinutes = NumberSetting(route, "RetryMaxAge", s.retryMaxAgeMinutes);

    s.initRetryDelaySet = !RouteSetting(route, "InitRetryDelay").empty();
    s.initRetryDelay = NumberSetting(route, "InitRetryDelay", 0);
    s.initRetryDelayMultiplier =
        NumberSetting(route, "InitRetryDelayMultiplier", s.initRetryDelayMultiplier);
    s.initRetryDelayAfterAttempts =
        NumberSetting(route, "InitRetryDelayAfterAttempts", s.initRetryDelayAfterAttempts);
    s.initRetryDelayMax = NumberSetting(route, "InitRetryDelayMax", s.initRetryDelayMax);
    return s;
}

}  // namespace msgrelay
