/*
 * Finds the account's QUOTA.ERR marker and raises the warning at most once per day; a name with no
 * marker path raises nothing.
 */
#include "accounts/account_alert.h"

#include "accounts/account_files.h"
#include "alerts/once_a_day_alert.h"
#include "platform/event_sink.h"

namespace msgrelay::accounts {

bool RaiseAccountAlert(std::string_view account, std::string_view text, std::time_t now) {
    const auto marker = QuotaAlertMarkerPath(account);
    return marker && RaiseOnceADayAlert(*marker, platform::kEventWarning, text, now);
}

}  // namespace msgrelay::accounts
