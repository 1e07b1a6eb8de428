#include "alerts/event_alert.h"

#include <atomic>

#include "alerts/alert_mail.h"
#include "alerts/event_log_file.h"
#include "alerts/setting_keys.h"
#include "core/ini.h"
#include "core/settings.h"

namespace msgrelay {
namespace {

std::atomic<platform::EventSink*> gSink{nullptr};

}  // namespace

void SetEventSink(platform::EventSink* sink) {
    gSink.store(sink);
}

bool ReportEventAlert(int level, std::string_view text) {
    bool logged = false;
    if (!IsTrueSetting(GatewaySetting(AlertKey("DisableEventLog"), "No"))) {
        // The gateway's own copy, for the administration's event log page; a failure here is
        // only noted in the debug log.
        RecordEventAlert(level, text);
        platform::EventSink* sink = gSink.load();
        logged = sink != nullptr && sink->Report(level, text);
    }
    // A refused event log entry does not cost the administrator the mail.
    const bool mailed = ReportEventToEMail(level, text);
    return logged || mailed;
}

EventLogIdentity ReadEventLogIdentity(std::string* problem) {
    const SmsIniBatch batch;
    EventLogIdentity identity;
    identity.ident = GatewaySetting(AlertKey("SyslogIdent"));
    if (identity.ident.empty()) {
        identity.ident = std::string(platform::kDefaultSyslogIdent);
    }
    identity.facility = platform::SyslogSink::DefaultFacility();
    const std::string facility = GatewaySetting(AlertKey("SyslogFacility"));
    if (!facility.empty()) {
        if (const auto chosen = platform::SyslogFacilityByName(facility)) {
            identity.facility = *chosen;
        } else if (problem != nullptr) {
            *problem = "SyslogFacility=" + facility +
                       " is not a facility (daemon, user, mail, local0 ... local7); using daemon";
        }
    }
    return identity;
}

}  // namespace msgrelay
