/*
 * Maps operating-system thread ids to small numbers through a fixed table of atomic id slots, each
 * with a name. AssignThreadNumber claims the first free slot under a mutex and writes the name
 * afterwards, since only the slot's owner writes it. ReleaseThreadNumber frees the slot under the
 * same mutex. Lookups scan the slots with atomic loads and no lock, which lets the crash-report
 * path use them; each thread caches its own number in a thread-local.
 */
#include "core/thread_numbers.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "core/debug_log.h"

namespace msgrelay {
namespace {

struct Entry {
    std::atomic<pid_t> tid{0};  // 0: free
    char name[100] = {};
};

std::array<Entry, kThreadTableSize> gTable;
std::mutex gAssignMutex;

// The calling thread's number once known: -1 until looked up.
thread_local int tCachedNumber = -1;

pid_t SelfId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// A linear scan that returns the slot index plus 1, or 0. Callers pass the calling thread's own
// id, which is never 0, so a free slot never matches.
unsigned Find(pid_t tid) {
    for (unsigned i = 0; i < kThreadTableSize; ++i) {
        if (gTable[i].tid.load(std::memory_order_acquire) == tid) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

unsigned AssignThreadNumber(std::string_view name) {
    const pid_t self = SelfId();
    unsigned number = 0;
    {
        std::lock_guard lock(gAssignMutex);
        for (unsigned i = 0; i < kThreadTableSize; ++i) {
            // Acquire pairs with the release of the slot's last owner: its last use of the name
            // happens before this thread writes its own.
            if (gTable[i].tid.load(std::memory_order_acquire) == 0) {
                gTable[i].tid.store(self, std::memory_order_release);
                number = i + 1;
                break;
            }
        }
    }
    // Cached even when 0, so a thread left unnumbered by a full table does not rescan on every
    // CurrentThreadNumber.
    tCachedNumber = static_cast<int>(number);
    if (number == 0) {
        return 0;
    }
    Entry& entry = gTable[number - 1];
    // Names are cut to 99 characters so the terminator always fits.
    const size_t length = std::min(name.size(), sizeof entry.name - 1);
    std::memcpy(entry.name, name.data(), length);
    entry.name[length] = '\0';
    if (DebugTraceEnabled()) {
        DebugLog("AssignThreadNumber", std::string(name.substr(0, length)));
    }
    return number;
}

unsigned ReleaseThreadNumber() {
    const unsigned number = Find(SelfId());
    // Set to 0 rather than -1, so later CurrentThreadNumber calls on this thread report
    // unregistered without scanning.
    tCachedNumber = 0;
    if (number == 0) {
        return 0;
    }
    Entry& entry = gTable[number - 1];
    if (DebugTraceEnabled()) {
        DebugLog("ReleaseThreadNumber", entry.name);
    }
    // Freeing and claiming are serialized by the same mutex.
    std::lock_guard lock(gAssignMutex);
    entry.tid.store(0, std::memory_order_release);
    return number;
}

unsigned CurrentThreadNumber() {
    if (tCachedNumber < 0) {
        tCachedNumber = static_cast<int>(Find(SelfId()));
    }
    return static_cast<unsigned>(tCachedNumber);
}

unsigned ThreadNumberForCrashReport(char* name, size_t size) {
    const unsigned number = Find(SelfId());
    if (size > 0) {
        name[0] = '\0';
        if (number != 0) {
            const char* registered = gTable[number - 1].name;
            size_t i = 0;
            // Bounded by both the caller's buffer, leaving room for the terminator, and the
            // entry's name size. For example, size 8 copies at most 7 characters.
            for (; i + 1 < size && i < sizeof gTable[0].name && registered[i] != '\0'; ++i) {
                name[i] = registered[i];
            }
            name[i] = '\0';
        }
    }
    return number;
}

}  // namespace msgrelay
