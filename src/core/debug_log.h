// SMSDEBUG.LOG: one line per event, written only while [SMSGW] Debug is on.
//
// A line is "HH:MM:SS:mmm [thread] source:  text" and CR LF. The file lives in the debug-log
// directory; the first line after start-up moves the previous run's file to SMSDEBUG.BAK, and
// the log turns over again at the first line of a new day and whenever it outgrows
// DebugMaxSize MiB. Each line is also echoed to standard error as "source: text". With Debug
// off nothing is formatted, written or created.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgrelay {

struct DebugLogOptions {
    bool enabled = false;       // Debug
    bool trace = false;         // Debug2: memory blocks and thread numbers too
    uint32_t maxSizeMiB = 512;  // 0: no size check
};

// Published by LoadGlobalSettings.
void SetDebugLogOptions(const DebugLogOptions& options);

// True while Debug is on: hot paths test it before formatting long texts.
bool DebugEnabled();
bool DebugTraceEnabled();

void DebugLog(std::string_view source, std::string_view text);
void DebugLogF(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));

// For the commands run beside a gateway (send, status, ...): the first line appends to a file
// already written today instead of moving it to SMSDEBUG.BAK, which the running gateway would
// go on writing into. Called before the first line.
void JoinTodaysDebugLog();

// Closes the file for good (shutdown); later lines reach standard error only.
void CloseDebugLog();

// Closes the file and forgets its day, so the next line starts a new file in the current
// debug-log directory as after a gateway's start. For tests.
void ReopenDebugLogForTesting();

// The open log's descriptor or -1, for the fatal-signal report (async-signal-safe).
int DebugLogFdForCrashReport();

}  // namespace msgrelay
