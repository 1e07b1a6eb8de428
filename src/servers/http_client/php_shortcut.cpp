/*
 * Decides whether a request targets the gateway's own PHP pages. If so, it serves the request
 * through a runner function registered at start-up instead of over the network.
 */
#include "servers/http_client/php_shortcut.h"

#include <strings.h>

#include <atomic>
#include <string_view>

#include "core/debug_log.h"

namespace msgrelay::http_client {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Atomic, so a runner registered at start-up is seen by request threads without a lock; null until
// then.
std::atomic<LocalPhpRunner> localPhpRunner{nullptr};

}  // namespace

void SetLocalPhpRunner(LocalPhpRunner runner) {
    localPhpRunner.store(runner);
}

bool IsLocalPhpRequest(const RequestTarget& target, const ClientSettings& settings) {
    if (!settings.phpEnabled) {
        return false;
    }
    const bool loopback =
        target.host.starts_with("127.0.0.") || strcasecmp(target.host.c_str(), "localhost") == 0;
    // The TLS port counts only when it is set, so port 0 never matches it.
    const bool ownPort = target.port == settings.local.plain ||
                         (settings.local.tls != 0 && target.port == settings.local.tls);
    // Drops the leading "/" of the parsed path, so "/php/x.php" matches without regard to case.
    const std::string_view path = std::string_view(target.path).substr(1);
    return loopback && ownPort &&
           (StartsWithNoCase(path, "PHP/") || StartsWithNoCase(path, "PHP\\"));
}

bool RunLocalPhpRequest(const RequestTarget& target, HttpResponse& response,
                        std::string& errorText) {
    response.Clear();
    if (const LocalPhpRunner runner = localPhpRunner.load(); runner != nullptr) {
        // Only a GET is built, from host, port and path; the original method and headers are not
        // carried over.
        const std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host +
                                    ":" + std::to_string(target.port) +
                                    "\r\nAccept: */*\r\nUser-Agent: QorSMS\r\nConnection: "
                                    "Close\r\n\r\n";
        if (runner(request, response)) {
            return true;
        }
        // Cleared again so a failed run never hands back a partial response.
        response.Clear();
        errorText = "HTTP timeout error or invalid server response";
        DebugLog("RetrieveURL", errorText);
        return false;
    }
    // Without the bridge the gateway's own server could not answer these pages either: the
    // answer is "not available" rather than a request to ourselves that no handler would serve.
    errorText = "PHP bridge not available";
    DebugLog("RetrieveURL", errorText);
    return false;
}

}  // namespace msgrelay::http_client
