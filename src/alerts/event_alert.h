// Event alerts: operational notices for the administrator (service started and stopped,
// interfaces that fail, deliveries that fail, listeners that cannot open). Each goes to the
// event sink (syslog in production) and to the gateway's own EVENTS.LOG (event_log_file.h)
// unless [SMSGW] DisableEventLog is on, and then, whatever the
// event log did, to the alert e-mail recipients (alert_mail.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/event_sink.h"

namespace msgrelay {

// The sink every event alert goes to; null (the default) drops them. Owned by the caller, who
// keeps it alive until it is replaced or shutdown ends.
void SetEventSink(platform::EventSink* sink);

// Reports `text` at `level` (platform::EventLevel) to the event log and by e-mail. True when
// the event log or the mail took it.
bool ReportEventAlert(int level, std::string_view text);

// The syslog identity the operator chose: [SMSGW] SyslogIdent (default "msgrelay") and
// SyslogFacility (a facility name, default "daemon"; an unknown name is reported in `*problem`
// and the default used). Read once at start-up: syslog keeps one identity per process.
struct EventLogIdentity {
    std::string ident;
    int facility = 0;
};
EventLogIdentity ReadEventLogIdentity(std::string* problem);

}  // namespace msgrelay
