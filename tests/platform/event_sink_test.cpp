// The syslog sink through an injected writer: the identity it opens with, the priority of each
// alert level, and the text handed over as data.
#include "platform/event_sink.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

namespace msgrelay::platform {
namespace {

// Stands in for syslog: it records Open's identity and facility and each Write's priority and
// text, and it counts opens and closes.
struct RecordingSyslog : SyslogWriter {
    void Open(const char* id, int f) override {
        ident = id;
        facility = f;
        ++opens;
    }
    void Write(int priority, std::string_view text) override {
        records.emplace_back(priority, std::string(text));
    }
    void Close() override { ++closes; }

    std::string ident;
    int facility = -1;
    int opens = 0;
    int closes = 0;
    std::vector<std::pair<int, std::string>> records;
};

TEST(SyslogSink, OpensWithTheChosenIdentityAndMapsLevels) {
    RecordingSyslog writer;
    {
        // The sink opens the writer when it is built, and leaving this block destroys it, which
        // must close the writer exactly once.
        SyslogSink sink("gw-east", LOG_LOCAL3, writer);
        EXPECT_EQ(writer.ident, "gw-east");
        EXPECT_EQ(writer.facility, LOG_LOCAL3);
        EXPECT_TRUE(sink.Report(kEventInformation, "msgrelay service started."));
        EXPECT_TRUE(sink.Report(kEventError, "Error initializing SMSC Interface 'x'."));
        EXPECT_TRUE(sink.Report(kEventWarning, "queue"));
        // Level 9 is none of the named levels and is expected at LOG_WARNING.
        EXPECT_TRUE(sink.Report(9, "other"));
        EXPECT_TRUE(sink.Report(kEventError, "100%s %n done"));  // data, never a format
    }
    EXPECT_EQ(writer.opens, 1);
    EXPECT_EQ(writer.closes, 1);
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_INFO, "msgrelay service started."},
        {LOG_ERR, "Error initializing SMSC Interface 'x'."},
        {LOG_WARNING, "queue"},
        {LOG_WARNING, "other"},
        {LOG_ERR, "100%s %n done"},
    };
    EXPECT_EQ(writer.records, expected);
}

TEST(SyslogSink, DefaultsToMsgrelayOnDaemon) {
    RecordingSyslog writer;
    // With the default identity and facility, the writer is expected to be opened as msgrelay on
    // LOG_DAEMON.
    SyslogSink sink(std::string(kDefaultSyslogIdent), SyslogSink::DefaultFacility(), writer);
    EXPECT_EQ(writer.ident, "msgrelay");
    EXPECT_EQ(writer.facility, LOG_DAEMON);
}

// Names match regardless of case. local8 lies past LOCAL7, and an empty name maps to no facility.
TEST(SyslogSink, FacilityNames) {
    EXPECT_EQ(SyslogFacilityByName("daemon"), LOG_DAEMON);
    EXPECT_EQ(SyslogFacilityByName("LOCAL7"), LOG_LOCAL7);
    EXPECT_EQ(SyslogFacilityByName("Mail"), LOG_MAIL);
    EXPECT_EQ(SyslogFacilityByName("user"), LOG_USER);
    EXPECT_FALSE(SyslogFacilityByName("local8"));
    EXPECT_FALSE(SyslogFacilityByName("kern"));  // not for programs
    EXPECT_FALSE(SyslogFacilityByName(""));
}

}  // namespace
}  // namespace msgrelay::platform
