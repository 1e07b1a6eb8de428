/*
 * Keeps the web server's allow and block patterns as one shared_ptr snapshot swapped under a
 * mutex. Each Load reads one numbered key family, copies the current snapshot, replaces one member
 * and installs the copy. Readers take the pointer through CurrentAddressLists and decide with
 * IsPeerAllowed.
 */
#include "servers/http/address_lists.h"

#include <mutex>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/settings.h"
#include "servers/shared/address_pattern.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {

using servers::MatchAddressPattern;
using servers::IsLoopbackAddress;
namespace {

// Passed as the size limit of each pattern read.
constexpr unsigned kPatternSize = 150;

// The snapshot in use, replaced whole under the mutex.
struct Installed {
    std::mutex mutex;
    // The snapshot starts empty, so a check before the first load answers only loopback peers
    // unless WebAuth is on.
    std::shared_ptr<const AddressLists> lists = std::make_shared<AddressLists>();
};

Installed& Lists() {
    static Installed installed;
    return installed;
}

// Reading stops at the first empty value: Allowed1, Allowed2, Allowed4 yields two patterns, and
// without Allowed1 none.
std::vector<std::string> ReadList(SettingKey key) {
    std::vector<std::string> patterns;
    for (unsigned n = 1;; ++n) {
        std::string value = SmsIniString(kIpRestrictionsSection, key.Numbered(n), {}, kPatternSize);
        if (value.empty()) {
            return patterns;
        }
        patterns.push_back(std::move(value));
    }
}

// Replaces one of the two lists when the file says something else.
void Load(std::vector<std::string> AddressLists::*member, SettingKey key, const char* source) {
    // The INI is read before the mutex is taken; only the compare and swap run under the lock.
    std::vector<std::string> read = ReadList(key);
    Installed& installed = Lists();
    std::lock_guard lock(installed.mutex);
    // Equal lists (same patterns, same order) leave the snapshot untouched and log nothing.
    if ((*installed.lists).*member == read) {
        return;
    }
    DebugLog(source, "Reload");
    // The other list is carried over from the current snapshot, and readers holding the old
    // pointer keep it alive.
    auto next = std::make_shared<AddressLists>(*installed.lists);
    (*next).*member = std::move(read);
    installed.lists = std::move(next);
}

bool MatchesAny(const std::vector<std::string>& patterns, std::string_view peer) {
    for (const std::string& pattern : patterns) {
        if (MatchAddressPattern(pattern, peer)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LoadAllowedList() {
    Load(&AddressLists::allowed, HttpKey("Allowed"), "LoadAllowedList");
}

void LoadBlockedList() {
    Load(&AddressLists::blocked, HttpKey("Blocked"), "LoadBlockedList");
}

std::shared_ptr<const AddressLists> CurrentAddressLists() {
    Installed& installed = Lists();
    std::lock_guard lock(installed.mutex);
    return installed.lists;
}

bool LoopbackOnly(const AddressLists& lists, bool webAuth) {
    // A block list names who may not come in; it never says who may.
    return !webAuth && lists.allowed.empty();
}

bool IsPeerAllowed(const AddressLists& lists, std::string_view peer, bool webAuth) {
    if (peer == "127.0.0.1") {
        return true;
    }
    // Blocking comes before the loopback-only rule, so a pattern can refuse loopback peers other
    // than 127.0.0.1.
    if (MatchesAny(lists.blocked, peer)) {
        return false;
    }
    if (LoopbackOnly(lists, webAuth)) {
        return IsLoopbackAddress(peer);
    }
    // An empty allow list reaches here only with WebAuth on, and then every unblocked peer is
    // allowed.
    return lists.allowed.empty() || MatchesAny(lists.allowed, peer);
}

}  // namespace msgrelay::http
