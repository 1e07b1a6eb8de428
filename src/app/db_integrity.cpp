/*
 * Tests each message-id database through dbbridge's test call and rebuilds the ones that fail.
 * CheckDatabaseIntegrity collects the tracking directory and its subdirectories, picks today's
 * file or every *.DB in each, and hands each failing file to RepairDamagedDatabase. The repair
 * closes the SMSC message-id handles and renames the file and its -wal aside. It then has sqlite3
 * dump the renamed copy into a temporary file, and a second sqlite3 run reads that file to write a
 * new database under the old name.
 */
#include "app/db_integrity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "acctstore/acctstore.h"
#include "app/libraries.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "core/lifecycle.h"
#include "platform/files.h"
#include "platform/process.h"

namespace msgrelay::app {
namespace {

std::string LocalStamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Joins the arguments for the debug log only, quoting each one that holds a space: {"sqlite3", "a
// b.DB", ".dump"} gives sqlite3 "a b.DB" .dump.
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        line += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
    }
    return line;
}

}  // namespace

void RepairDamagedDatabase(const std::string& path, int timeoutMs) {
    DebugLog("DatabaseIsCorrupt", path);
    // Nobody may keep writing into the file while it is moved aside.
    SMSCMessageIdCloseAll();
    const std::string damaged = path + LocalStamp("%Y%m%d%H%M%S") + ".damaged";
    if (platform::MoveFileNoReplace(path, damaged) != 0) {
        DebugLogF("DatabaseIsCorrupt", "Unable to move %s aside", path.c_str());
        return;
    }
    // The journal files belong to the damaged database; a new database must not adopt them.
    platform::MoveFileNoReplace(path + "-wal", damaged + "-wal");
    unlink((path + "-shm").c_str());

    const auto sqlite3 = platform::FindOnPath("sqlite3");
    if (!sqlite3) {
        DebugLog("DatabaseIsCorrupt", "sqlite3 is not installed; the database is not rebuilt");
        return;
    }
    const std::string dumpPath = path + ".tmp";
    {
        platform::UniqueFd dump(
            open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, platform::kFileMode));
        if (!dump.Valid()) {
            DebugLogF("DatabaseIsCorrupt", "Unable to create %s", dumpPath.c_str());
            return;
        }
        platform::SpawnOptions dumpRun;
        dumpRun.argv = {*sqlite3, damaged, ".dump"};
        dumpRun.stdoutFd = dump.Get();
        dumpRun.stderrFd = dump.Get();
        DebugLog("DatabaseIsCorrupt", CommandLine(dumpRun.argv));
        const platform::ProcessResult result = platform::RunProcess(dumpRun, timeoutMs);
        // The dump must have started, finished within timeoutMs and exited. Otherwise the
        // temporary file is removed and the old name is left with no database.
        if (!result.started || result.timedOut || !result.exited) {
            DebugLogF("DatabaseIsCorrupt", "The dump of %s did not finish; nothing is imported",
                      damaged.c_str());
            unlink(dumpPath.c_str());
            return;
        }
    }
    // The writer was closed when its block ended, so the dump is complete before it is reopened as
    // the import's standard input.
    platform::UniqueFd dump(open(dumpPath.c_str(), O_RDONLY | O_CLOEXEC));
    platform::SpawnOptions importRun;
    importRun.argv = {*sqlite3, path};
    importRun.stdinFd = dump.Get();
    DebugLog("DatabaseIsCorrupt", CommandLine(importRun.argv));
    const platform::ProcessResult result = platform::RunProcess(importRun, timeoutMs);
    // The import is judged less strictly: only a start failure or a time-out is logged. The
    // temporary file is removed either way.
    if (!result.started || result.timedOut) {
        DebugLogF("DatabaseIsCorrupt", "The rebuild of %s did not finish", path.c_str());
    }
    unlink(dumpPath.c_str());
}

void CheckDatabaseIntegrity(bool todayOnly) {
    const DbBridgeApi api = BindDbBridgeApi(DbBridgeLibrary());
    if (api.testDatabaseOk == nullptr) {
        return;
    }
    const std::string base = MessageIdTrackingDirectory();
    std::vector<std::string> directories = {base};
    for (const auto& sub : platform::ListDirectory(base, "*", platform::EntryKind::kDirectories)) {
        // Paths are built by plain concatenation, with a slash added after each subdirectory name.
        directories.push_back(base + sub + "/");
    }
    const std::string todayName = LocalStamp("%Y%m%d") + ".DB";
    for (const auto& directory : directories) {
        std::vector<std::string> names;
        if (todayOnly) {
            if (auto name = platform::FindNameNoCase(directory, todayName)) {
                names.push_back(*name);
            }
        } else {
            names = platform::ListDirectory(directory, "*.DB");
        }
        for (const auto& name : names) {
            // Shutdown is checked before each file, so a test or repair already running finishes,
            // but no further file is started.
            if (ShutdownRequested()) {
                return;
            }
            const std::string path = directory + name;
            DebugLog("CheckDatabaseIntegrity", path);
            // A zero result means the test failed. The repair then uses the default time-out for
            // each sqlite3 run.
            if (api.testDatabaseOk(path.c_str()) == 0) {
                RepairDamagedDatabase(path);
            }
        }
    }
}

}  // namespace msgrelay::app
