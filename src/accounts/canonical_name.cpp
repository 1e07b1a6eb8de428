/*
 * Maps an account name to its stored spelling. Each lookup, found or not, is cached for a minute
 * under the lower-case name. The store is read outside the lock, so two threads may look up the
 * same name at once, and the later result replaces the earlier one.
 */
#include "accounts/canonical_name.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "accounts/account_admin.h"
#include "core/text_case.h"
#include "platform/clock.h"

namespace msgrelay::accounts {
namespace {

constexpr uint64_t kRememberMs = 60000;

struct Remembered {
    std::optional<std::string> stored;  // nullopt: no account of that name
    uint64_t lookedUpAtMs = 0;
};

std::mutex gMutex;
std::unordered_map<std::string, Remembered> gNames;  // by lower-case name; guarded by gMutex

}  // namespace

std::string CanonicalAccountName(std::string_view name) {
    // Names that are not valid account names come back unchanged and are never cached.
    if (!IsValidAccountName(name)) {
        return std::string(name);
    }
    const std::string key = LowerAscii(name);
    // now is taken before the lookup, so the entry's minute counts from when the lookup started.
    const uint64_t now = platform::MonotonicMs();
    {
        std::lock_guard lock(gMutex);
        const auto it = gNames.find(key);
        if (it != gNames.end() && now - it->second.lookedUpAtMs < kRememberMs) {
            return it->second.stored.value_or(std::string(name));
        }
    }
    std::optional<std::string> stored = StoredAccountName(name);
    std::lock_guard lock(gMutex);
    if (gNames.size() >= kMaxRememberedNames && gNames.count(key) == 0) {
        gNames.clear();  // a flood of distinct names: start again rather than grow
    }
    gNames[key] = Remembered{stored, now};
    return stored.value_or(std::string(name));
}

void ForgetCanonicalNames() {
    std::lock_guard lock(gMutex);
    gNames.clear();
}

}  // namespace msgrelay::accounts
