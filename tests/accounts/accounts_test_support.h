// Fixtures shared by the accounts tests: a private gateway home with its settings, a sink that
// keeps the alerts, account records with their own limits, and the account files read and
// written byte by byte, independently of the gateway's own codecs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "accounts/user_cache.h"
#include "acctstore/acctstore.h"
#include "alerts/event_alert.h"
#include "core/gateway_home.h"
#include "platform/event_sink.h"
#include "store/counters_test_support.h"

namespace msgrelay::testing {

// Keeps the events the alerts report.
class RecordingSink : public platform::EventSink {
public:
    bool Report(int level, std::string_view text) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(level, std::string(text));
        return true;
    }
    std::vector<std::pair<int, std::string>> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> events_;
};

// A gateway home whose alerts are recorded; the account cache starts and ends empty.
class AccountsTest : public ::testing::Test {
protected:
    explicit AccountsTest(const std::string& ini = "") : home_(ini) {
        accounts::ResetUserCacheForTesting();
        SetEventSink(&sink_);
    }
    ~AccountsTest() override {
        SetEventSink(nullptr);
        accounts::ResetUserCacheForTesting();
    }

    // A file of the account's directory under the default UsersDir.
    std::string AccountFile(const std::string& account, const std::string& name) const {
        return home_ / ("USERS/" + account + "/" + name);
    }

    // Adds an account record with its own limits (0: the default applies).
    void AddAccount(const std::string& name, int perDay, int perMonth) {
        SmsUserFile* users = nullptr;
        ASSERT_NE(SMSOpenUserFile(&users, SMS_USERFILE_READWRITE), 0);
        SmsUserRecord record{};
        strncpy(record.name, name.c_str(), sizeof record.name - 1);
        record.msgLimitPerDay = perDay;
        record.msgLimitPerMonth = perMonth;
        EXPECT_NE(SMSAddUser(users, &record), 0);
        SMSCloseUserFile(users);
    }

    GatewayHome home_;
    RecordingSink sink_;
};

// An SMS.CTR of the current form (8 bytes) or the older one (4 bytes, whole credits).
inline std::string CreditFileBytes(int64_t balance) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>((static_cast<uint64_t>(balance) >> (8 * i)) & 0xFF);
    }
    return bytes;
}
inline std::string LegacyCreditFileBytes(int32_t credits) {
    return CreditFileBytes(static_cast<uint32_t>(credits)).substr(0, 4);
}

// The balance an 8-byte SMS.CTR holds; nullopt when the file is missing or not 8 bytes long.
inline std::optional<int64_t> CreditOnDisk(const std::string& path) {
    const auto bytes = ReadFile(path);
    if (!bytes || bytes->size() != 8) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v |= uint64_t{static_cast<unsigned char>((*bytes)[i])} << (8 * i);
    }
    return static_cast<int64_t>(v);
}

}  // namespace msgrelay::testing
