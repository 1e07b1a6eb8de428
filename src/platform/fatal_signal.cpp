// The fatal-signal handler and what it may use.
//
// The handler stays installed for the life of the process. The first fault to reach it wins a
// process-wide flag, runs the report and ends the process. A fault inside the report (the same
// thread coming back) ends the process at once; a fault on another thread meanwhile waits for
// the first to finish, so the report is written once and whole. Everything here is
// async-signal-safe: no locks, no allocation, no libc time functions.
#include "platform/fatal_signal.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace msgrelay::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kMinAltStackSize = 64 * 1024;
// How long a second faulting thread waits for the first one's report before ending things.
constexpr int kSecondFaultWaitSlices = 100;
constexpr long kSecondFaultSliceNs = 100L * 1000 * 1000;

std::atomic<void (*)(int)> gReport{nullptr};
std::atomic<int> gExitCode{1};
std::atomic<bool> gFaulted{false};
std::atomic<pid_t> gReportingThread{0};
std::atomic<long> gUtcOffsetSeconds{0};

void FatalSignalHandler(int signo) {
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (!gFaulted.exchange(true)) {
        gReportingThread.store(self);
        if (void (*report)(int) = gReport.load(); report != nullptr) {
            report(signo);
        }
        _exit(gExitCode.load());
    }
    if (gReportingThread.load() != self) {
        for (int slice = 0; slice < kSecondFaultWaitSlices; ++slice) {
            timespec wait{0, kSecondFaultSliceNs};
            nanosleep(&wait, nullptr);
        }
    }
    _exit(gExitCode.load());
}

// The calling thread's alternate signal stack, unmapped when the thread ends. A guard page
// below it turns an overflow of the handler itself into a plain crash instead of corruption.
class AlternateStack {
public:
    AlternateStack() = default;
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;
    ~AlternateStack() {
        if (mapping_ == nullptr) {
            return;
        }
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(mapping_, mappingSize_);
    }

    void Ensure() {
        if (mapping_ != nullptr) {
            return;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
            return;  // somebody (a sanitizer runtime, say) already gave this thread one
        }
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t wanted = std::max(kMinAltStackSize, static_cast<size_t>(4 * SIGSTKSZ));
        const size_t size = (wanted + page - 1) / page * page;
        void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        mprotect(mapping, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(mapping) + page;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(mapping, size + page);
            return;
        }
        mapping_ = mapping;
        mappingSize_ = size + page;
    }

private:
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
};

thread_local AlternateStack tAlternateStack;

// Days since 1970-01-01 to a civil date (proleptic Gregorian), by eras of 400 years.
void CivilFromDays(int64_t days, unsigned* year, unsigned* month, unsigned* day) {
    days += 719468;  // shift the epoch to 0000-03-01, so leap days end each year
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<unsigned>(static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2));
}

// Every module that links this layer starts with a sensible offset, captured at load time.
const bool gOffsetCapturedAtLoad = (CaptureLocalTimeOffset(), true);

}  // namespace

void InstallFatalSignalHandler(void (*report)(int signo), int exitCode) {
    gReport.store(report);
    gExitCode.store(exitCode);
    EnsureAlternateSignalStack();
    struct sigaction action {};
    action.sa_handler = FatalSignalHandler;
    // SA_NODEFER lets a fault inside the report come back here and end the process with the
    // gateway's exit code rather than the kernel's default action.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signo : kFatalSignals) {
        sigaction(signo, &action, nullptr);
    }
}

void EnsureAlternateSignalStack() {
    tAlternateStack.Ensure();
}

SignalSafeWriter& SignalSafeWriter::Text(const char* text) {
    if (text == nullptr) {
        return *this;
    }
    while (*text != '\0' && size_ < sizeof buffer_) {
        buffer_[size_++] = *text++;
    }
    return *this;
}

SignalSafeWriter& SignalSafeWriter::Unsigned(uint64_t value, unsigned minWidth) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (unsigned pad = static_cast<unsigned>(count); pad < minWidth && size_ < sizeof buffer_;
         ++pad) {
        buffer_[size_++] = '0';
    }
    while (count > 0 && size_ < sizeof buffer_) {
        buffer_[size_++] = digits[--count];
    }
    return *this;
}

void SignalSafeWriter::WriteTo(int fd) const {
    size_t done = 0;
    while (done < size_) {
        const ssize_t written = write(fd, buffer_ + done, size_ - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<size_t>(written);
    }
}

void CaptureLocalTimeOffset() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        gUtcOffsetSeconds.store(local.tm_gmtoff);
    }
}

SignalSafeTime CivilTimeFromUnixMs(int64_t unixMs) {
    int64_t days = unixMs / 86400000;
    int64_t msOfDay = unixMs % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    SignalSafeTime result{};
    CivilFromDays(days, &result.year, &result.month, &result.day);
    result.hour = static_cast<unsigned>(msOfDay / 3600000);
    result.minute = static_cast<unsigned>(msOfDay / 60000 % 60);
    result.second = static_cast<unsigned>(msOfDay / 1000 % 60);
    result.millisecond = static_cast<unsigned>(msOfDay % 1000);
    return result;
}

SignalSafeTime SignalSafeLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t localMs =
        static_cast<int64_t>(now.tv_sec + gUtcOffsetSeconds.load()) * 1000 + now.tv_nsec / 1000000;
    return CivilTimeFromUnixMs(localMs);
}

}  // namespace msgrelay::platform
