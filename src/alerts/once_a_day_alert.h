// Alerts raised at most once a day: a condition that persists (a listener that cannot bind, an
// account over its quota) would otherwise raise the same alert on every attempt.
//
// A marker file records that the alert went out today: its last-write date, in local time, is
// the day of the alert. A marker from an earlier day is removed and the alert raised again.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace msgrelay {

// Raises `text` at `level` (platform::EventLevel) as an event alert unless the marker at
// `markerPath` shows that it was raised already on the local day of `now`. Creates the marker
// (and missing directories) first; only the caller that creates it raises the alert, so threads
// racing on one condition alert once. True when this call raised it.
bool RaiseOnceADayAlert(const std::string& markerPath, int level, std::string_view text,
                        std::time_t now = std::time(nullptr));

}  // namespace msgrelay
