/*
 * Turns a caller's URL string into a RequestTarget with libcurl's URL API. It rewrites the
 * qorsmslocal alias, moves credentials out of the URL and keeps the parsed handle for the
 * transfer. Also resolves redirect targets, compares origins and renders a log form with the
 * password masked.
 */
#include "servers/http_client/request_target.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "servers/http_client/curl_util.h"

namespace msgrelay::http_client {
namespace {

// Spaces are allowed and percent-encoded on set. Schemes libcurl cannot fetch still parse, so they
// can be reported as unsupported.
constexpr unsigned kParseFlags = CURLU_ALLOW_SPACE | CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME;
constexpr std::string_view kLocalAlias = "qorsmslocal";

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view TrimTrailingSpace(std::string_view text) {
    // Every byte up to and including space counts, so trailing tabs, CR and LF are dropped too.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

UrlProblem ParseRequestUrl(std::string_view text, const LocalPorts& local, RequestTarget& target) {
    target = RequestTarget{};
    text = TrimTrailingSpace(text);
    std::string whole(text);
    if (whole.find("://") == std::string::npos) {
        whole.insert(0, "http://");
    }
    EnsureCurlInitialised();
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), kParseFlags) != CURLUE_OK) {
        return UrlProblem::kMalformed;
    }
    std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME).value_or("");
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "http" && scheme != "https") {
        // The scheme is kept so the caller can name what was refused.
        target.scheme = scheme;
        return UrlProblem::kUnsupportedScheme;
    }
    target.scheme = scheme;
    target.tls = scheme == "https";
    const unsigned defaultPort = target.tls ? 443 : 80;

    std::optional<std::string> host = UrlPart(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) {
        return UrlProblem::kMalformed;
    }
    if (EqualNoCase(*host, kLocalAlias)) {
        const unsigned port = !target.tls ? local.plain : local.tls != 0 ? local.tls : 8800;
        const std::string portText = std::to_string(port);
        if (curl_url_set(url.get(), CURLUPART_HOST, "127.0.0.1", 0) != CURLUE_OK ||
            curl_url_set(url.get(), CURLUPART_PORT, portText.c_str(), 0) != CURLUE_OK) {
            return UrlProblem::kMalformed;
        }
        host = "127.0.0.1";
    }
    target.host = *host;
    if (const std::optional<std::string> port = UrlPart(url.get(), CURLUPART_PORT)) {
        target.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
        target.defaultPort = target.port == defaultPort;
    } else {
        target.port = defaultPort;
    }
    if (target.port == 0 || target.port > 65535) {
        return UrlProblem::kMalformed;
    }

    const std::optional<std::string> user = UrlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE);
    const std::optional<std::string> password =
        UrlPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    target.hasCredentials = user.has_value() || password.has_value();
    target.user = user.value_or("");
    target.password = password.value_or("");
    // Credentials travel in the Authorization header only; the URL that is requested and
    // logged never carries them. A fragment is the browser's and is never sent.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);

    // Read after credentials and fragment were cleared. The query is appended after "?": "/a" and
    // "b=1" give "/a?b=1".
    target.path = UrlPart(url.get(), CURLUPART_PATH).value_or("/");
    if (const std::optional<std::string> query = UrlPart(url.get(), CURLUPART_QUERY)) {
        target.path += "?" + *query;
    }
    const std::optional<std::string> full = UrlPart(url.get(), CURLUPART_URL);
    if (!full) {
        return UrlProblem::kMalformed;
    }
    target.url = *full;
    // Ownership moves from the unique_ptr into a shared_ptr with the same deleter, so the handle
    // is freed once, by whichever holder goes last.
    target.parsed = std::shared_ptr<CURLU>(url.release(), CurlUrlDeleter{});
    return UrlProblem::kNone;
}

std::optional<std::string> ResolveLocation(std::string_view requestUrl, std::string_view location) {
    size_t end = 0;
    // Stops at the first space or control byte: "/next page" is cut to "/next".
    while (end < location.size() && static_cast<unsigned char>(location[end]) >= '!') {
        ++end;
    }
    const std::string cut(location.substr(0, end));
    if (cut.empty()) {
        return std::nullopt;
    }
    EnsureCurlInitialised();
    CurlUrl url(curl_url());
    const std::string base(requestUrl);
    // Setting a second URL on a handle that already holds one resolves it relative to the first,
    // as libcurl does for CURLUPART_URL.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kParseFlags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, cut.c_str(), kParseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    return UrlPart(url.get(), CURLUPART_URL);
}

bool SameOrigin(const RequestTarget& a, const RequestTarget& b) {
    // Schemes compare exactly; ParseRequestUrl stores them in lower case.
    return a.scheme == b.scheme && EqualNoCase(a.host, b.host) && a.port == b.port;
}

std::string LoggableUrl(const RequestTarget& target) {
    std::string text = target.scheme + "://";
    if (target.hasCredentials) {
        text += target.user;
        if (!target.password.empty()) {
            text += ":****";
        }
        text += "@";
    }
    text += target.host;
    if (!target.defaultPort) {
        text += ":" + std::to_string(target.port);
    }
    return text + target.path;
}

}  // namespace msgrelay::http_client
