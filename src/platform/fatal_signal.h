// The last resort of a crashing gateway: a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT that runs on an alternate stack, calls one async-signal-safe report function once per
// process (the first fault only), and ends the process with _exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgrelay::platform {

// `report` runs on the faulting thread with the signal number, only for the first fault in the
// process, and must use only async-signal-safe calls. `exitCode` is passed to _exit (Linux keeps
// its low 8 bits).
void InstallFatalSignalHandler(void (*report)(int signo), int exitCode);

// Gives the calling thread an alternate signal stack, so a stack overflow still reaches the
// handler. Every long-lived thread calls it on entry; the stack is freed when the thread ends.
void EnsureAlternateSignalStack();

// Appends text and numbers into a fixed buffer without allocating: the formatting a fatal
// signal handler may use.
class SignalSafeWriter {
public:
    SignalSafeWriter& Text(const char* text);
    SignalSafeWriter& Unsigned(uint64_t value, unsigned minWidth = 0);
    // Writes everything appended so far to `fd` (retrying on EINTR and short writes).
    void WriteTo(int fd) const;
    const char* Data() const { return buffer_; }
    size_t Size() const { return size_; }

private:
    char buffer_[1024];
    size_t size_ = 0;
};

// Local time without locks, for the fatal handler: the offset from UTC is captured beforehand by
// CaptureLocalTimeOffset (at start-up, and again by whoever notices a change, e.g. hourly).
// The offset is first captured when the module holding this code is loaded.
struct SignalSafeTime {
    unsigned year, month, day, hour, minute, second, millisecond;
};
void CaptureLocalTimeOffset();
SignalSafeTime SignalSafeLocalTime();

// The calendar arithmetic behind SignalSafeLocalTime: milliseconds since 1970-01-01 00:00 (on
// whatever clock the caller means, UTC or local) to a proleptic Gregorian date and time.
SignalSafeTime CivilTimeFromUnixMs(int64_t unixMs);

}  // namespace msgrelay::platform
