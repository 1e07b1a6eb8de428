// Where the gateway's operational events go: syslog in production (the ident and facility are
// the operator's choice, "msgrelay" and daemon unless told otherwise), a recording sink in tests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::platform {

// Levels as the gateway numbers its alerts.
enum EventLevel : int {
    kEventInformation = 0,
    kEventSuccess = 0,  // the start and stop notices and recoveries: information
    kEventError = 1,
    kEventWarning = 2,
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Records one event. True when it was accepted.
    virtual bool Report(int level, std::string_view text) = 0;
};

// LOG_INFO for information, LOG_ERR for errors, LOG_WARNING for warnings and any other level.
int SyslogPriority(int level);

// The facility named `name` ("daemon", "user", "mail", "local0" ... "local7", without regard to
// case), as openlog takes it; nullopt for any other name.
std::optional<int> SyslogFacilityByName(std::string_view name);

inline constexpr std::string_view kDefaultSyslogIdent = "msgrelay";

// The three calls of syslog(3), so a test can see what the sink would hand the system logger.
class SyslogWriter {
public:
    virtual ~SyslogWriter() = default;
    // `ident` stays valid until Close.
    virtual void Open(const char* ident, int facility) = 0;
    virtual void Write(int priority, std::string_view text) = 0;
    virtual void Close() = 0;
};

// The system logger itself: openlog(LOG_PID | LOG_NDELAY), syslog("%.*s"), closelog.
SyslogWriter& SystemSyslog();

// Writes each event as one syslog record at SyslogPriority(level). The logger is opened with
// `ident` and `facility` for the sink's life; the text is data, never a format.
class SyslogSink : public EventSink {
public:
    explicit SyslogSink(std::string ident = std::string(kDefaultSyslogIdent),
                        int facility = DefaultFacility(), SyslogWriter& writer = SystemSyslog());
    ~SyslogSink() override;
    SyslogSink(const SyslogSink&) = delete;
    SyslogSink& operator=(const SyslogSink&) = delete;

    bool Report(int level, std::string_view text) override;

    static int DefaultFacility();

private:
    const std::string ident_;  // openlog keeps the pointer, not a copy
    SyslogWriter& writer_;
    std::mutex mutex_;  // one record at a time through the writer
};

}  // namespace msgrelay::platform
