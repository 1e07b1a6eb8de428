/*
 * Keeps a route's throttle pause and owed-answer clock as state updated by each SMSC answer, and
 * reads CommandTimeout from the route's settings section.
 */
#include "routing/dispatch_pacing.h"

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "routing/setting_keys.h"

namespace msgrelay::routing {
namespace {

constexpr long kDefaultCommandTimeoutSeconds = 120;

}  // namespace

uint64_t ThrottlePause::Throttled(uint64_t now, uint64_t delayMs) {
    // With a delay of 1000 and a pause set at 0 (ending at 1000), answers before 2000 return 0;
    // one at 2000 starts a pause until 3000.
    if (delayMs == 0 || (pauseEnd_ != 0 && now < pauseEnd_ + delayMs)) {
        return 0;
    }
    pauseEnd_ = now + delayMs;
    return pauseEnd_;
}

void SubmissionWatch::Submitted(uint64_t now) {
    if (!owed_) {
        owed_ = true;
        owedSince_ = now;
    }
}

void SubmissionWatch::Answered(uint64_t now, bool outstanding) {
    owed_ = outstanding;
    owedSince_ = now;
}

bool SubmissionWatch::Overdue(uint64_t now, uint64_t timeoutMs) const {
    // The first test keeps the unsigned subtraction from wrapping when now is earlier than
    // owedSince_.
    return owed_ && now >= owedSince_ && now - owedSince_ >= timeoutMs;
}

uint64_t CommandTimeoutMs(const std::string& routeId) {
    const long seconds =
        ParseNumberSetting(SmsIniString(RouteSectionName(routeId), RoutingKey("CommandTimeout")));
    return static_cast<uint64_t>(seconds > 0 ? seconds : kDefaultCommandTimeoutSeconds) * 1000;
}

}  // namespace msgrelay::routing
