/*
 * Decides which local account a received message or receipt goes to, keeping the [Inbound SMS
 * Routing] table cached. RoutingTable holds an immutable snapshot in an atomic shared_ptr, which
 * readers load without locking. Once a snapshot is 15 s old, one caller under refreshMutex either
 * re-stamps it (SMSGW.INI version unchanged) or parses the section again. ResolveLocalUser tries
 * the proposed account before the table. ResetInboundRoutingCache empties the cache, so the next
 * lookup reads the section again.
 */
#include "inbound/local_users.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "accounts/canonical_name.h"
#include "acctstore/acctstore.h"
#include "core/directories.h"
#include "core/ini.h"
#include "inbound/inbound_routing.h"
#include "inbound/setting_keys.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace msgrelay::inbound {
namespace {

constexpr std::string_view kReceiveFlag = "RECV.FLG";
constexpr uint64_t kRecheckMs = 15000;

// `iniVersion` is the settings version the table was parsed at; `checkedAtMs` is the monotonic
// time it was last compared.
struct RoutingSnapshot {
    std::vector<InboundRoutingEntry> table;
    unsigned long long iniVersion = 0;
    uint64_t checkedAtMs = 0;
};

// The current table; replaced whole, never changed in place.
std::atomic<std::shared_ptr<const RoutingSnapshot>> current;
std::mutex refreshMutex;  // one re-read at a time

std::shared_ptr<const RoutingSnapshot> ReadSnapshot(uint64_t nowMs) {
    auto snapshot = std::make_shared<RoutingSnapshot>();
    snapshot->iniVersion = SMSIniGetVersion();
    snapshot->table = ParseInboundRouting(SmsIniSection(kInboundRoutingSection));
    snapshot->checkedAtMs = nowMs;
    return snapshot;
}

std::shared_ptr<const RoutingSnapshot> RoutingTable() {
    const uint64_t now = platform::MonotonicMs();
    auto snapshot = current.load();
    // A snapshot checked less than 15000 ms ago is returned without touching the lock.
    if (snapshot && now - snapshot->checkedAtMs < kRecheckMs) {
        return snapshot;
    }
    // try_to_lock: a caller that already has a table never waits behind a re-read. Only the very
    // first callers block.
    std::unique_lock lock(refreshMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another thread is re-reading; the old table serves meanwhile (none yet: wait for it).
        if (snapshot) {
            return snapshot;
        }
        lock.lock();
    }
    // Looked at again under the lock, because another thread may have refreshed the table while
    // this one waited.
    snapshot = current.load();
    if (snapshot && now - snapshot->checkedAtMs < kRecheckMs) {
        return snapshot;
    }
    // An unchanged version only re-stamps the time, on a copy, because the shared snapshot is
    // const and may be in use.
    if (snapshot && snapshot->iniVersion == SMSIniGetVersion()) {
        auto checked = std::make_shared<RoutingSnapshot>(*snapshot);
        checked->checkedAtMs = now;
        snapshot = checked;
    } else {
        snapshot = ReadSnapshot(now);
    }
    current.store(snapshot);
    return snapshot;
}

}  // namespace

bool AccountReceivesMessages(std::string_view account) {
    if (account == kTwoWayAccount) {
        return true;
    }
    const std::optional<std::string> directory = UserDirectory(account);
    // The reserved name was accepted above. Any other account needs a user directory that holds
    // RECV.FLG under any case spelling.
    return directory && !account.empty() &&
           platform::FindNameNoCase(*directory, kReceiveFlag).has_value();
}

bool ResolveLocalUser(std::string_view recipient, std::string_view serviceType,
                      std::string_view proposed, std::string* account) {
    // Names from files and the table may be spelled in any case; the account's directory, queue
    // and logs are under its record's spelling.
    if (!proposed.empty()) {
        // The record's spelling is used before the RECV.FLG check, so the directory lookup uses it
        // too.
        std::string stored = accounts::CanonicalAccountName(proposed);
        if (AccountReceivesMessages(stored)) {
            *account = std::move(stored);
            return true;
        }
    }
    const std::string chosen = ChooseInboundAccount(RoutingTable()->table, recipient, serviceType);
    if (chosen.empty()) {
        return false;
    }
    *account = chosen == kTwoWayAccount ? chosen : accounts::CanonicalAccountName(chosen);
    return true;
}

void ResetInboundRoutingCache() {
    // Taking refreshMutex waits out any re-read in progress, so its result cannot be stored after
    // the reset.
    std::lock_guard lock(refreshMutex);
    current.store(nullptr);
}

}  // namespace msgrelay::inbound
