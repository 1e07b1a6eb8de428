// Where the gateway's operational events go: syslog with the ident "QorSMS" in production, a
// recording sink in tests.
#pragma once

#include <string_view>

namespace msgrelay::platform {

// Levels as the gateway numbers its alerts.
enum EventLevel : int {
    kEventInformation = 0,
    kEventError = 1,
    kEventWarning = 2,
    kEventSuccess = 3,  // start and stop notices
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Records one event. True when it was accepted.
    virtual bool Report(int level, std::string_view text) = 0;
};

// Writes to syslog (facility daemon, ident "QorSMS"). Levels map to LOG_INFO, LOG_ERR,
// LOG_WARNING and LOG_NOTICE; any other value is a warning.
class SyslogSink : public EventSink {
public:
    SyslogSink();
    ~SyslogSink() override;
    bool Report(int level, std::string_view text) override;
};

}  // namespace msgrelay::platform
