/*
 * Chooses the directory for a new inbound file. While too many files wait and bulk inbound is
 * enabled, it hands out numbered overflow subdirectories. The counter, its started flag and its
 * per-number file count are process-wide state under one mutex, so concurrent receivers each take
 * a slot and every number gets exactly perDirectory files.
 */
#include "inbound/inbound_directory.h"

#include <cstdio>
#include <mutex>

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "inbound/setting_keys.h"

namespace msgrelay::inbound {
namespace {

std::mutex overflowMutex;
bool overflowStarted = false;  // guarded by overflowMutex
uint32_t overflowNumber = 0;   // guarded by overflowMutex
uint64_t overflowFiles = 0;    // files written to the current number; guarded by overflowMutex

}  // namespace

std::string InboundDirectoryForNewFile(uint64_t waiting, std::time_t now) {
    const std::string base = InboundSmsDirectory();
    const auto settings = Settings();
    const uint64_t perDirectory =
        settings->maxQDirEntries > 0 ? static_cast<uint64_t>(settings->maxQDirEntries) : 10000;
    // A waiting count equal to the limit still uses the base directory; only a count above it
    // overflows.
    if (waiting <= perDirectory || !IsTrueSetting(GatewaySetting(InboundKey("EnableBulkSmsIn"), "Yes"))) {
        return base;
    }
    uint32_t number = 0;
    {
        std::lock_guard lock(overflowMutex);
        if (!overflowStarted) {
            overflowStarted = true;
            // The first overflow seeds the number from `now`, and it is printed as eight hex
            // digits.
            overflowNumber = static_cast<uint32_t>(now);
            overflowFiles = 0;
        } else if (overflowFiles >= perDirectory) {
            // With perDirectory 10000, files 1 to 10000 share number N and file 10001 gets N+1.
            ++overflowNumber;
            overflowFiles = 0;
        }
        ++overflowFiles;
        number = overflowNumber;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%08X/", number);
    return base + name;
}

void ResetInboundOverflowForTesting() {
    std::lock_guard lock(overflowMutex);
    // Only the flag is cleared; the next overflow call reseeds the number from its `now` and
    // zeroes the count.
    overflowStarted = false;
}

}  // namespace msgrelay::inbound
