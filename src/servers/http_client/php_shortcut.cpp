#include "servers/http_client/php_shortcut.h"

#include <strings.h>

#include <string_view>

#include "core/debug_log.h"

namespace msgrelay::http_client {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool IsLocalPhpRequest(const RequestTarget& target, const ClientSettings& settings) {
    if (!settings.phpEnabled) {
        return false;
    }
    const bool loopback =
        target.host.starts_with("127.0.0.") || strcasecmp(target.host.c_str(), "localhost") == 0;
    const bool ownPort = target.port == settings.local.plain ||
                         (settings.local.tls != 0 && target.port == settings.local.tls);
    const std::string_view path = std::string_view(target.path).substr(1);
    return loopback && ownPort &&
           (StartsWithNoCase(path, "PHP/") || StartsWithNoCase(path, "PHP\\"));
}

bool RunLocalPhpRequest(const RequestTarget&, HttpResponse& response, std::string& errorText) {
    // Placeholder until the PHP bridge exists: the bridge is what runs these pages, and without
    // it the gateway's own server could not answer them either. The answer is "not available"
    // rather than a request to ourselves that no handler would serve.
    response.Clear();
    errorText = "PHP bridge not available";
    DebugLog("RetrieveURL", errorText);
    return false;
}

}  // namespace msgrelay::http_client
