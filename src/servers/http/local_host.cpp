#include "servers/http/local_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <mutex>

#include "core/ini.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {
namespace {

constexpr size_t kMaxHostAddresses = 100;
constexpr uint64_t kLookupAgainMs = 60000;
constexpr unsigned kDefaultWebPort = 8800;

std::vector<std::string> LookUpHostAddresses() {
    std::vector<std::string> addresses;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return addresses;
    }
    for (const addrinfo* entry = found; entry != nullptr && addresses.size() < kMaxHostAddresses;
         entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            addresses.emplace_back(text);
        }
    }
    freeaddrinfo(found);
    return addresses;
}

std::mutex gHostMutex;
std::optional<std::vector<std::string>> gTestAddresses;  // guarded by gHostMutex

}  // namespace

void SetHostAddressesForTesting(std::optional<std::vector<std::string>> addresses) {
    std::lock_guard lock(gHostMutex);
    gTestAddresses = std::move(addresses);
}

std::vector<std::string> HostAddresses() {
    static std::vector<std::string> cached;
    static uint64_t lookedUpAt = 0;
    std::lock_guard lock(gHostMutex);
    if (gTestAddresses) {
        return *gTestAddresses;
    }
    const uint64_t now = platform::MonotonicMs();
    if (lookedUpAt == 0 || now - lookedUpAt >= kLookupAgainMs) {
        cached = LookUpHostAddresses();
        lookedUpAt = now == 0 ? 1 : now;
    }
    return cached;
}

bool IsLocalAddress(std::string_view peer) {
    if (peer == "127.0.0.1") {
        return true;
    }
    for (const std::string& address : HostAddresses()) {
        if (strcasecmp(address.c_str(), std::string(peer).c_str()) == 0) {
            return true;
        }
    }
    return false;
}

HostAndPort ResolveLocalHostAlias(std::string_view host, bool tls) {
    HostAndPort result;
    if (host.size() == 11 && strncasecmp(host.data(), "qorsmslocal", 11) == 0) {
        result.host = "127.0.0.1";
        const long port =
            ParseNumberSetting(GatewaySetting(tls ? HttpKey("WebPortSSL") : HttpKey("WebPort")));
        result.port = port > 0 && port <= 65535 ? static_cast<unsigned>(port) : kDefaultWebPort;
        return result;
    }
    const size_t colon = host.find(':');
    result.host = std::string(host.substr(0, colon));
    if (colon != std::string_view::npos) {
        result.port = static_cast<unsigned>(ParseNumberSetting(host.substr(colon + 1)));
    }
    return result;
}

}  // namespace msgrelay::http
