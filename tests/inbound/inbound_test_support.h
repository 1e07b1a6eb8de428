// A gateway home for the inbound threads' tests: ReceiveSMS on, inbound files dropped as the
// writers drop them, one pass of a thread run on demand, and readers for what it left.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/gateway_home.h"
#include "inbound/inbound_archive.h"
#include "inbound/inbound_file.h"
#include "inbound/inbound_threads.h"
#include "inbound/local_users.h"
#include "platform/files.h"
#include "store/sms_message.h"
#include "store/stat_counters.h"
#include "support/test_support.h"

namespace msgrelay::inbound::testing {

using msgrelay::testing::GatewayHome;
using msgrelay::testing::ReadFile;
using msgrelay::testing::WriteFile;

inline SmsMessage LoadText(const std::string& text) {
    SmsMessage message;
    ParseSmsMessage(text, &message);
    return message;
}

class InboundThreadFixture : public ::testing::Test {
protected:
    static constexpr const char* kRoute = "SMPP - hub:2775";

    void SetUp() override {
        CloseCounters();
        ResetInboundRoutingCache();
        Configure("");
    }
    void TearDown() override {
        SMSCMessageIdCloseAll();
        ResetInboundRoutingCache();
        CloseCounters();
    }

    // SMSGW.INI: ReceiveSMS on, `globalKeys` in [SMSGW], then `sections`.
    void Configure(const std::string& globalKeys, const std::string& sections = "") {
        home_.SetIni("[SMSGW]\r\nReceiveSMS=Yes\r\nMessageIDPrefix=GW\r\nModem1=" +
                     std::string(kRoute) + "\r\n" + globalKeys + "[" + kRoute + "]\r\n" +
                     sections);
        ResetInboundRoutingCache();
    }
    void Receives(const std::string& account) {
        WriteFile(*UserDirectory(account) + "RECV.FLG", "");
    }

    // An inbound file `name` as ProcessInboundSMS writes it.
    std::string Drop(const std::string& name, const InboundFileFields& fields) {
        const std::string dir = InboundSmsDirectory();
        platform::CreateDirectories(dir);
        EXPECT_EQ(platform::CreateFileAtomically(dir, name, FormatInboundFile(fields)), 0) << name;
        return dir + name;
    }
    InboundFileFields Message(const std::string& text, const std::string& sender = "+447700900009") {
        InboundFileFields f;
        f.modemName = kRoute;
        f.sender = sender;
        f.recipient = "12345";
        f.data = text;
        return f;
    }

    // One pass of a thread of `kind`, `later` seconds from now (retries fall due).
    size_t Pass(InboundThreadKind kind = InboundThreadKind::kMessagesAndSegments, int later = 0) {
        return RunInboundPass(kind, worker_, std::time(nullptr) + later);
    }

    std::vector<std::string> Files(const std::string& dir, const std::string& pattern = "*") {
        return platform::ListDirectory(dir, pattern);
    }
    std::vector<std::string> Inbound(const std::string& pattern = "*") {
        return Files(InboundSmsDirectory(), pattern);
    }
    // The queue files waiting in Q/ (replies), loaded.
    std::vector<SmsMessage> Queued() {
        std::vector<SmsMessage> messages;
        for (const std::string& name : Files(QueueDirectory(), "*.req")) {
            messages.push_back(LoadText(ReadFile(QueueDirectory() + name).value_or("")));
        }
        return messages;
    }
    std::vector<std::string> Archived(const std::string& pattern) {
        return Files(InboundArchiveDirectory(), pattern);
    }
    std::string ArchivedText(const std::string& name) {
        return ReadFile(InboundArchiveDirectory() + name).value_or("");
    }
    // Moves the modification time of `path` `seconds` into the past.
    void Age(const std::string& path, int seconds) {
        const std::time_t then = std::time(nullptr) - seconds;
        const timespec times[2] = {{then, 0}, {then, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    GatewayHome home_{""};
    TwoWayWorker worker_;
};

}  // namespace msgrelay::inbound::testing
