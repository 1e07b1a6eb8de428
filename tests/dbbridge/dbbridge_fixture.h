// Shared fixture of the dbbridge tests: each test runs on its own program-data directory with
// its own SMSGW.INI and MMSC.INI, and closes every database it opened.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "acctstore/acctstore.h"
#include "dbbridge/dbbridge.h"
#include "support/test_support.h"

namespace msgrelay::testing {

class DbBridgeTest : public ::testing::Test {
protected:
    DbBridgeTest() {
        SMSIniSetFilename(Home("SMSGW.INI").c_str());
        MMSCIniSetFilename(Home("MMSC.INI").c_str());
    }
    ~DbBridgeTest() override { sqlSMSCMessageIdCloseAll(); }

    std::string Home(const std::string& name) const { return home_ / name; }

    TempDir home_;
    ScopedEnv homeVariable_{"MSGRELAY_HOME", home_.Path()};
};

// Runs fixed SQL on a database file the way another program would (creating the file when
// missing): to build test databases or to age entries.
inline void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK)
        << path;
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << " in " << sql;
}

}  // namespace msgrelay::testing
