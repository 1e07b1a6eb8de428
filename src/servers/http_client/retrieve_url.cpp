// RetrieveURL's decisions around the transfer: the URL and its alias, the in-process shortcut,
// the one retry of a failed kept connection, the status classes, redirects with their
// credential rule, and the error texts.
#include "servers/http_client/retrieve_url.h"

#include <optional>

#include "core/debug_log.h"
#include "servers/http_client/client_settings.h"
#include "servers/http_client/curl_util.h"
#include "servers/http_client/header_fields.h"
#include "servers/http_client/log_masking.h"
#include "servers/http_client/php_shortcut.h"
#include "servers/http_client/request_target.h"
#include "servers/http_client/transfer.h"

namespace msgrelay::http_client {
namespace {

// Debug lines from this file go under this name.
constexpr const char* kSource = "RetrieveURL";
// The response as logged is cut here; the caller still gets all of it.
constexpr size_t kLoggedResponseMax = 8192;

// The user and password sent with a request, either from its own URL or passed on from the request
// that redirected to it.
struct Credentials {
    std::string user;
    std::string password;
};

// `errorText` is optional; with null the error text is only logged.
void SetError(std::string* errorText, const std::string& text) {
    if (errorText != nullptr) {
        *errorText = text;
    }
}

// The libcurl codes reported as "SSL/TLS Error - " with libcurl's message.
bool IsTlsFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// A failure on a connection that was kept from an earlier request, of the kind a server that
// dropped the connection meanwhile causes: worth one more try on a new connection.
bool IsStaleConnectionFailure(const TransferOutcome& outcome) {
    // Only a connection held from an earlier call and not already replaced in this transfer
    // qualifies, so at most one retry happens.
    if (!outcome.reused || outcome.replaced) {
        return false;
    }
    switch (outcome.code) {
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
            return true;
        default:
            return false;
    }
}

// Strips the port for the error text: "gw:3128" gives "gw"; a proxy without a colon is kept whole.
std::string ProxyHost(std::string_view proxy) {
    const size_t colon = proxy.rfind(':');
    return std::string(colon == std::string_view::npos ? proxy : proxy.substr(0, colon));
}

// The error text of a failed transfer.
std::string TransferError(const TransferOutcome& outcome, const RequestTarget& target,
                          const std::string& proxy, const std::string& localAddress,
                          const ClientSettings& settings) {
    // With a proxy the connection goes to the proxy, so errors name the proxy's host instead of
    // the target's.
    const std::string& connectHost = proxy.empty() ? target.host : ProxyHost(proxy);
    // The checks run in order and the first match wins, so an oversized response is reported as
    // such even when libcurl also failed.
    if (outcome.tooLarge) {
        return "HTTP response larger than " + std::to_string(settings.maxResponseBytes) + " bytes";
    }
    if (outcome.code == CURLE_INTERFACE_FAILED) {
        return "Unable to bind to local address " + localAddress;
    }
    // A CONNECT answered with 3xx or above means the proxy refused to tunnel.
    if (outcome.proxyConnectCode >= 300) {
        return "Proxy Server rejected SSL/TLS connection attempt";
    }
    if (outcome.code == CURLE_COULDNT_RESOLVE_HOST || outcome.code == CURLE_COULDNT_RESOLVE_PROXY) {
        return "DNS Lookup failed for " + connectHost;
    }
    if (outcome.code == CURLE_COULDNT_CONNECT ||
        (outcome.code == CURLE_OPERATION_TIMEDOUT && !outcome.connected)) {
        // CURLE_COULDNT_CONNECT after a connection was made, through a proxy to an https target,
        // is blamed on the proxy refusing the tunnel.
        if (!proxy.empty() && target.tls && outcome.connected) {
            return "Proxy Server rejected SSL/TLS connection attempt";
        }
        return "HTTP Connection failed for " + connectHost;
    }
    if (IsTlsFailure(outcome.code)) {
        return "SSL/TLS Error - " + outcome.curlError;
    }
    // Every other failure, including a shutdown abort and a broken response, gets this text.
    return "HTTP timeout error or invalid server response";
}

// Logs at most the first 8192 bytes, with Authorization values and the caller's secrets masked;
// nothing is built when debugging is off.
void LogResponse(const HttpResponse& response, const std::vector<std::string>* secrets) {
    if (!DebugEnabled()) {
        return;
    }
    std::string_view text = response.text;
    if (text.size() > kLoggedResponseMax) {
        text = text.substr(0, kLoggedResponseMax);
    }
    DebugLog(kSource, MaskSecrets(MaskAuthorizationHeaders(text), secrets));
}

// Declared ahead because Retrieve and FollowRedirect call each other, one level per redirect.
int Retrieve(std::string_view url, const Credentials* inherited, const RetrieveOptions& options,
             HttpResponse* response, std::string* errorText);

// A 3xx with a Location: follows it one level deeper, or ends the chain at the depth limit.
int FollowRedirect(const RequestTarget& target, const LocalPorts& local, const Credentials* sent,
                   std::string_view location, const RetrieveOptions& options,
                   HttpResponse* response, std::string* errorText) {
    const int status = response->status;
    // The Location is resolved against the URL just requested, so a relative Location works; an
    // unresolvable or unparseable one fails with the redirect's own status.
    const std::optional<std::string> next = ResolveLocation(target.url, location);
    RequestTarget nextTarget;
    if (!next || ParseRequestUrl(*next, local, nextTarget) != UrlProblem::kNone) {
        DebugLog(kSource, "Invalid redirect location");
        response->Clear();
        SetError(errorText, "HTTP Response Error Code " + std::to_string(status));
        return 0;
    }
    DebugLog(kSource, LoggableUrl(nextTarget));
    // Depth counts requests after the first: a redirect answering the request at depth 8 would
    // lead to depth 9, so it ends the chain as a failure, and at most 8 redirects are followed.
    if (options.redirectDepth + 1 >= kRedirectDepthLimit) {
        DebugLog(kSource, "Redirect limit reached, redirect not followed");
        response->Clear();
        SetError(errorText, "HTTP Response Error Code " + std::to_string(status));
        return 0;
    }
    const Credentials* passOn = nullptr;
    // A URL with its own credentials uses those; otherwise the credentials sent are passed on only
    // when SameOrigin holds, and dropped with a log of both hosts when not.
    if (sent != nullptr && !nextTarget.hasCredentials) {
        if (SameOrigin(target, nextTarget)) {
            DebugLog(kSource, "Re-using Authorization header on redirect request");
            passOn = sent;
        } else {
            DebugLogF(kSource, "Old Host: %s:%u", target.host.c_str(), target.port);
            DebugLogF(kSource, "New Host: %s:%u", nextTarget.host.c_str(), nextTarget.port);
        }
    }
    RetrieveOptions deeper = options;
    deeper.redirectDepth = options.redirectDepth + 1;
    // With no slot, the redirected request gets its own handle, which closes its connection
    // afterwards.
    deeper.connection = nullptr;  // the slot stays with the connection to the first server
    return Retrieve(*next, passOn, deeper, response, errorText);
}

int Retrieve(std::string_view url, const Credentials* inherited, const RetrieveOptions& options,
             HttpResponse* response, std::string* errorText) {
    // Cleared first so that every early return leaves `response` empty.
    response->Clear();
    // Settings are read again on each call, so a changed setting holds from the next request.
    ClientSettings settings = ReadClientSettings();
    // The option can only turn peer verification off; it never turns on what the settings turned
    // off.
    if (!options.verifyPeer) {
        settings.verifyPeer = false;
    }
    RequestTarget target;
    const UrlProblem problem = ParseRequestUrl(url, settings.local, target);
    if (problem == UrlProblem::kUnsupportedScheme) {
        DebugLogF(kSource, "Unsupported URL scheme %s", target.scheme.c_str());
        SetError(errorText, "Unsupported URL scheme " + target.scheme);
        return 0;
    }
    if (problem != UrlProblem::kNone) {
        DebugLog(kSource, "Invalid URL");
        SetError(errorText, "Invalid URL");
        return 0;
    }
    DebugLog(kSource, MaskSecrets("Retrieving " + LoggableUrl(target), options.secrets));
    if (target.tls && !CurlHasTls()) {
        // Never sent in plain instead: the caller asked for a protected connection.
        SetError(errorText, "SSL/TLS Error - TLS is not available");
        DebugLog(kSource, "SSL/TLS Error - TLS is not available");
        return 0;
    }

    std::string transferError;
    bool transferred = false;
    TransferOutcome outcome;
    // The proxy text is cut to kProxyTextMax characters before use.
    std::string proxy(options.proxy.substr(0, kProxyTextMax));
    // Hosts starting "127.0.0." go direct unless proxyLoopback asks for the proxy there too.
    if (target.host.starts_with("127.0.0.") && !options.proxyLoopback) {
        proxy.clear();
    }
    Credentials own;
    const Credentials* sent = nullptr;
    // Credentials in the URL take precedence over inherited ones; `own` keeps them alive while
    // `sent` points at them.
    if (target.hasCredentials) {
        own = Credentials{target.user, target.password};
        sent = &own;
    } else if (inherited != nullptr) {
        sent = inherited;
    }

    // Requests for the gateway's own PHP pages skip libcurl; the shortcut fills the response and
    // its error text directly.
    if (IsLocalPhpRequest(target, settings)) {
        transferred = RunLocalPhpRequest(target, outcome.response, transferError);
    } else {
        TransferRequest request;
        request.target = &target;
        request.user = sent != nullptr ? &sent->user : nullptr;
        request.password = sent != nullptr ? &sent->password : nullptr;
        request.proxy = proxy;
        request.localAddress = std::string(options.localAddress);
        request.connection = options.connection;
        request.timeoutSeconds = options.timeoutSeconds;
        request.connectTimeoutSeconds = options.connectTimeoutSeconds;
        request.settings = &settings;
        request.secrets = options.secrets;
        outcome = PerformTransfer(request);
        // A held connection the server may have closed meanwhile gets one retry on a new
        // connection; closing the slot first keeps libcurl from reusing the stale one.
        if (IsStaleConnectionFailure(outcome)) {
            DebugLog(kSource, "Keep-alive failed, opening new connection");
            options.connection->Close();
            outcome = PerformTransfer(request);
        }
        if (outcome.replaced) {
            DebugLog(kSource, "Keep-alive socket failed, opening new connection");
        } else if (outcome.reused) {
            DebugLog(kSource, "Using keep-alive socket");
        }
        // Success needs both a clean libcurl result and collected headers; anything else becomes
        // an error text.
        transferred = outcome.code == CURLE_OK && outcome.haveResponse;
        if (transferred && target.tls) {
            DebugLog(kSource, "Using SSL");
        }
        if (!transferred) {
            transferError = TransferError(outcome, target, proxy, request.localAddress, settings);
            // libcurl's own message is logged for proxy, TLS and bind failures, whose error text
            // may not show it.
            if (outcome.proxyConnectCode >= 300 || IsTlsFailure(outcome.code) ||
                outcome.code == CURLE_INTERFACE_FAILED) {
                DebugLog(kSource, outcome.curlError);
            }
        }
        if (outcome.kept) {
            DebugLog(kSource, "Saving keep-alive socket");
        }
    }
    if (!transferred) {
        DebugLog(kSource, transferError);
        SetError(errorText, transferError);
        return 0;
    }

    *response = std::move(outcome.response);
    LogResponse(*response, options.secrets);
    const int status = response->status;
    // Integer division gives the class: 204 gives 2, 302 gives 3, and a missing status of 0 gives
    // 0.
    const int statusClass = status / 100;
    if (statusClass == 2) {
        DebugLog(kSource, "got success response");
        DebugLog(kSource, "Content-Type: " + response->contentType);
        return 1;
    }
    if (statusClass == 3) {
        // A 3xx without a Location is not followed and is handled like any other non-2xx status.
        if (const std::optional<std::string_view> location =
                HeaderValue(response->Headers(), "Location")) {
            DebugLog(kSource, "got redirection response");
            return FollowRedirect(target, settings.local, sent, *location, options, response,
                                  errorText);
        }
    }
    // A followed redirect is never affected by acceptErrorStatus; only final responses with a real
    // status are accepted here.
    if (options.acceptErrorStatus && status > 0) {
        DebugLog(kSource, "got http error response");
        return 1;
    }
    // A status of 0 or below is reported as "unknown".
    const std::string text = "HTTP Response Error Code " +
                             (status > 0 ? std::to_string(status) : std::string("unknown"));
    DebugLog(kSource, text);
    response->Clear();
    SetError(errorText, text);
    return 0;
}

}  // namespace

int RetrieveURL(std::string_view url, const RetrieveOptions& options, HttpResponse* response,
                std::string* errorText) {
    // Top-level requests start with no inherited credentials.
    return Retrieve(url, nullptr, options, response, errorText);
}

}  // namespace msgrelay::http_client
