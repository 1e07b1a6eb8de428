// The crash report: on the first fatal signal in the process, EXCEPT.LOG in the private data
// directory gets the faulting thread's number, its registered name and the time, the debug log
// gets one line, and the process ends with status 45233 (seen as 177 on Linux).
#pragma once

namespace msgrelay::app {

inline constexpr int kCrashExitCode = 45233;

// Installs the fatal-signal handler. Call once at start-up, after the private data directory is
// known.
void InstallCrashReport();

}  // namespace msgrelay::app
