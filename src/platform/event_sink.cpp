/*
 * Sends gateway events to syslog, or to a test's writer. SyslogSink opens its writer once in the
 * constructor with the ident string it owns, maps each level through SyslogPriority, passes one
 * record at a time under its mutex, and closes the writer in the destructor. SystemSyslog hands
 * every default sink the same writer.
 */
#include "platform/event_sink.h"

#include <strings.h>
#include <syslog.h>

#include <climits>

namespace msgrelay::platform {

namespace {

class SystemSyslogWriter : public SyslogWriter {
public:
    void Open(const char* ident, int facility) override {
        openlog(ident, LOG_PID | LOG_NDELAY, facility);
    }
    void Write(int priority, std::string_view text) override {
        // The "%.*s" precision is an int, so text longer than INT_MAX is cut to INT_MAX bytes.
        const int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
        syslog(priority, "%.*s", length, text.data());
    }
    void Close() override { closelog(); }
};

}  // namespace

int SyslogPriority(int level) {
    switch (level) {
        case kEventInformation:
            return LOG_INFO;
        case kEventError:
            return LOG_ERR;
        default:
            return LOG_WARNING;
    }
}

std::optional<int> SyslogFacilityByName(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        int facility;
    } kFacilities[] = {
        {"daemon", LOG_DAEMON}, {"user", LOG_USER},     {"mail", LOG_MAIL},
        {"local0", LOG_LOCAL0}, {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2},
        {"local3", LOG_LOCAL3}, {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5},
        {"local6", LOG_LOCAL6}, {"local7", LOG_LOCAL7},
    };
    for (const auto& entry : kFacilities) {
        // The size check comes first, so "local" never matches "local0" as a prefix, and no entry
        // matches an empty name.
        if (name.size() == entry.name.size() &&
            strncasecmp(name.data(), entry.name.data(), name.size()) == 0) {
            return entry.facility;
        }
    }
    return std::nullopt;
}

SyslogWriter& SystemSyslog() {
    // A function-local static: it is built on the first call and shared by every caller.
    static SystemSyslogWriter writer;
    return writer;
}

int SyslogSink::DefaultFacility() {
    return LOG_DAEMON;
}

SyslogSink::SyslogSink(std::string ident, int facility, SyslogWriter& writer)
    : ident_(std::move(ident)), writer_(writer) {
    writer_.Open(ident_.c_str(), facility);
}

SyslogSink::~SyslogSink() {
    writer_.Close();
}

bool SyslogSink::Report(int level, std::string_view text) {
    std::lock_guard lock(mutex_);
    writer_.Write(SyslogPriority(level), text);
    // Always true: the writer reports no failure back.
    return true;
}

}  // namespace msgrelay::platform
