#include "platform/event_sink.h"

#include <syslog.h>

#include <climits>

namespace msgrelay::platform {

namespace {

int SyslogPriority(int level) {
    switch (level) {
        case kEventInformation:
            return LOG_INFO;
        case kEventError:
            return LOG_ERR;
        case kEventWarning:
            return LOG_WARNING;
        case kEventSuccess:
            return LOG_NOTICE;
        default:
            return LOG_WARNING;
    }
}

}  // namespace

SyslogSink::SyslogSink() {
    openlog("QorSMS", LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

SyslogSink::~SyslogSink() {
    closelog();
}

bool SyslogSink::Report(int level, std::string_view text) {
    // The text is data, never a format: it goes through "%.*s".
    const int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
    syslog(SyslogPriority(level), "%.*s", length, text.data());
    return true;
}

}  // namespace msgrelay::platform
