// Thread numbers: the small integers that debug lines and crash reports name threads by.
//
// A table of 4096 entries holds the operating-system id and the registered name of each
// numbered thread; a thread's number is its entry's index plus 1, and 0 means unregistered.
// Every long-lived thread registers on entry and releases on exit.
#pragma once

#include <cstddef>
#include <string_view>

namespace msgrelay {

inline constexpr unsigned kThreadTableSize = 4096;

// Takes the first free entry for the calling thread. Returns its number, or 0 when the table is
// full (the thread then runs unnumbered).
unsigned AssignThreadNumber(std::string_view name);
// Frees the calling thread's entry; returns its former number or 0.
unsigned ReleaseThreadNumber();
// The calling thread's number, or 0.
unsigned CurrentThreadNumber();

// For the fatal-signal report: the calling thread's number and registered name, found without
// locks or allocation (async-signal-safe). `name` is always terminated.
unsigned ThreadNumberForCrashReport(char* name, size_t size);

}  // namespace msgrelay
