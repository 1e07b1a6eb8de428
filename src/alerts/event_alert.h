// Event alerts: operational notices for the administrator (service started and stopped,
// interfaces that fail, queues that grow). Each goes to the event sink (syslog in production)
// unless [SMSGW] DisableEventLog is on. The e-mail half of an alert joins here when alert
// e-mail is built.
#pragma once

#include <string_view>

#include "platform/event_sink.h"

namespace msgrelay {

// The sink every event alert goes to; null (the default) drops them. Owned by the caller, who
// keeps it alive until it is replaced or shutdown ends.
void SetEventSink(platform::EventSink* sink);

// Reports `text` at `level` (platform::EventLevel). False when the event log is disabled, there
// is no sink or the sink refused it.
bool ReportEventAlert(int level, std::string_view text);

}  // namespace msgrelay
