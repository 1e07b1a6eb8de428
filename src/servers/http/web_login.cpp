#include "servers/http/web_login.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <strings.h>

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "accounts/local_system.h"
#include "accounts/login_failures.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "servers/http/setting_keys.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::http {

using servers::IsLoopbackAddress;
using servers::MatchAddressList;
namespace {

constexpr uint64_t kFreshMs = 59000;
constexpr size_t kMaxCachedLogins = 4096;
constexpr unsigned kMaxFailureDelaySeconds = 100;

using Digest = std::array<unsigned char, 32>;

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// A keyed digest of a password (without regard to case, as logins compare them).
Digest PasswordDigest(std::string_view password) {
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> bytes{};
        // Should randomness fail, the key is fixed; digests still never leave memory.
        RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }();
    const std::string lower = Lower(password);
    Digest digest{};
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(lower.data()), lower.size(), digest.data(),
         &length);
    return digest;
}

bool SameDigest(const Digest& a, const Digest& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Accounts that logged in lately, by lower-case name.
class LoginCache {
public:
    std::optional<accounts::WebLoginProfile> Find(const std::string& name, const Digest& digest) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(name);
        if (it == entries_.end() || platform::MonotonicMs() - it->second.admittedAt > kFreshMs ||
            !SameDigest(it->second.digest, digest)) {
            return std::nullopt;
        }
        return it->second.profile;
    }
    void Store(const std::string& name, const accounts::WebLoginProfile& profile,
               const Digest& digest) {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMaxCachedLogins && entries_.count(name) == 0) {
            entries_.clear();  // a flood of distinct names: start again rather than grow
        }
        entries_[name] = Entry{profile, digest, platform::MonotonicMs()};
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    struct Entry {
        accounts::WebLoginProfile profile;
        Digest digest;
        uint64_t admittedAt;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

LoginCache& Cache() {
    static LoginCache cache;
    return cache;
}

std::atomic<unsigned> gFailures{0};

bool IsLocalSystem(std::string_view name) {
    return name.size() == accounts::kLocalSystemAccount.size() &&
           strncasecmp(name.data(), accounts::kLocalSystemAccount.data(), name.size()) == 0;
}

}  // namespace

std::optional<WebAccount> CheckWebLogin(const Credentials& credentials, std::string_view peer) {
    if (credentials.user.empty()) {
        return std::nullopt;
    }
    const Digest presented = PasswordDigest(credentials.password);
    if (IsLocalSystem(credentials.user)) {
        const std::string expected =
            GatewaySetting(HttpKey("LocalSystemPassword"), accounts::kBuiltInLocalSystemPassword);
        // Both sides are compared whatever the peer, so the answer takes as long either way.
        const bool match = !expected.empty() && SameDigest(presented, PasswordDigest(expected));
        // Loopback only: a connection forwarded by a proxy on this host (a container port, a
        // NAT) arrives from one of the host's own addresses, and must not pass for the gateway.
        if (!match || !(IsLoopbackAddress(peer) || peer == "::1")) {
            return std::nullopt;
        }
        WebAccount account;
        account.name = std::string(accounts::kLocalSystemAccount);
        account.localSystem = true;
        return account;
    }
    const std::string key = Lower(credentials.user);
    std::optional<accounts::WebLoginProfile> profile = Cache().Find(key, presented);
    if (!profile) {
        accounts::WebLoginProfile fresh;
        if (!accounts::AuthenticateWebAccount(credentials.user, credentials.password, &fresh)) {
            return std::nullopt;
        }
        Cache().Store(key, fresh, presented);
        profile = std::move(fresh);
    }
    if (!profile->restrictedAddresses.empty() &&
        !MatchAddressList(profile->restrictedAddresses, peer)) {
        return std::nullopt;
    }
    accounts::ProcessLoginFailures().Succeed(profile->name);
    // The record's spelling, whatever case was typed: the account's files, queues and logs are
    // found under it.
    std::string name = profile->name;
    return WebAccount{std::move(name), std::move(*profile), false};
}

unsigned DelayFailedLogin(std::string_view user, std::string_view peer) {
    const unsigned failures = gFailures.fetch_add(1) + 1;
    const unsigned own = accounts::ProcessLoginFailures().Fail(user, peer, platform::MonotonicMs());
    const unsigned seconds = std::min(std::max(failures, own), kMaxFailureDelaySeconds);
    WaitForShutdown(seconds * 1000);
    return seconds;
}

void ResetLoginFailures() {
    gFailures.store(0);
}

unsigned LoginFailureCount() {
    return gFailures.load();
}

void ClearWebLoginCache() {
    Cache().Clear();
}

}  // namespace msgrelay::http
