/*
 * Runs one GET through a libcurl easy handle and reports what happened in a TransferOutcome. The
 * handle is either the one held by the caller's PersistentConnection (reset, so only its cached
 * connection carries over) or one made here and freed on return. ApplyOptions points libcurl's
 * callbacks at a ResponseCollector, which gathers headers and body under the size limit; after the
 * transfer, libcurl's connection counters and the slot's earlier Holding state are combined into
 * reused, replaced, connected and kept. The slot's Holding flag is read before the transfer and
 * written after it, so it always describes the connection left for the next call.
 */
#include "servers/http_client/transfer.h"

#include <arpa/inet.h>

#include <string_view>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "servers/http_client/log_masking.h"
#include "servers/http_client/response_collector.h"

#ifndef MSGRELAY_VERSION
// Without a build-supplied version the User-Agent reads "msgrelay 0".
#define MSGRELAY_VERSION "0"
#endif

namespace msgrelay::http_client {
namespace {

constexpr const char* kSource = "RetrieveURL";

// The request as sent goes to the debug log; nothing else of libcurl's chatter does.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* secrets) {
    // Only CURLINFO_HEADER_OUT, the request headers as sent, is logged, with Authorization values
    // and the caller's secrets masked; `secrets` is the pointer set as CURLOPT_DEBUGDATA.
    if (type == CURLINFO_HEADER_OUT) {
        DebugLog(kSource,
                 MaskSecrets(MaskAuthorizationHeaders(std::string_view(data, size)),
                             static_cast<const std::vector<std::string>*>(secrets)));
    }
    // libcurl requires a debug callback to return 0.
    return 0;
}

// Called by libcurl at least once a second while a transfer runs.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, so a gateway shutdown ends any transfer
    // within about a second.
    return ShutdownRequested() ? 1 : 0;
}

// Decides only whether a "Looking up" line is worth logging; a literal address needs no lookup.
bool IsNumericHost(const std::string& host) {
    unsigned char address[16];
    // A bracketed host such as "[::1]" is an IPv6 literal; IPv4 literals are checked with
    // inet_pton, and the 16-byte buffer would also hold an IPv6 address.
    if (host.size() > 2 && host.front() == '[') {
        return true;
    }
    return inet_pton(AF_INET, host.c_str(), address) == 1;
}

// "host" or "host:port" of the proxy; libcurl would take 1080 for a missing port, the gateway
// takes 80.
std::string ProxyUrl(const std::string& proxy) {
    const size_t colon = proxy.rfind(':');
    const bool hasPort = colon != std::string::npos && proxy.find(']', colon) == std::string::npos;
    return "http://" + proxy + (hasPort ? "" : ":80");
}

void ApplyOptions(CURL* curl, const TransferRequest& request, ResponseCollector& collector,
                  curl_slist* headers, char* errorBuffer) {
    const RequestTarget& target = *request.target;
    const ClientSettings& settings = *request.settings;
    // The already-parsed CURLU handle is used when there is one, so libcurl does not parse the URL
    // text again.
    if (target.parsed) {
        curl_easy_setopt(curl, CURLOPT_CURLU, target.parsed.get());
    } else {
        curl_easy_setopt(curl, CURLOPT_URL, target.url.c_str());
    }
    // Only http and https may be used, whatever the URL names.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its time-outs, which matters in a multithreaded
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, ProductBanner());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl never follows a Location itself; FollowRedirect does, so it can apply its own rule
    // for passing on credentials.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    // Credentials are sent only as Basic; a missing password is sent as empty.
    if (request.user != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.user->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD,
                         request.password != nullptr ? request.password->c_str() : "");
    }

    // An empty proxy also keeps libcurl from taking one from the environment.
    const std::string proxy = request.proxy.empty() ? std::string() : ProxyUrl(request.proxy);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    // The proxy's answer to CONNECT does not reach the header callback, so the collector sees only
    // the target server's response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.localAddress.empty()) {
        // "host!": an address (or a name looked up), never taken for an interface name.
        const std::string local = "host!" + request.localAddress;
        // `local` needs to live only until this call returns, since libcurl copies string options.
        curl_easy_setopt(curl, CURLOPT_INTERFACE, local.c_str());
    }

    // TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, settings.verifyPeer ? 1L : 0L);
    // 2 makes libcurl check that the certificate matches the host name; both checks go off
    // together.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, settings.verifyPeer ? 2L : 0L);
    if (!settings.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    }

    // The wait ends when no data flowed for the time-out, however long the whole takes.
    const long timeout =
        request.timeoutSeconds > 0 ? static_cast<long>(request.timeoutSeconds) : 1L;
    // A connect time-out of 0 falls back to the data time-out: with timeoutSeconds 0 and
    // connectTimeoutSeconds 0 both become 1 second.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     request.connectTimeoutSeconds > 0
                         ? static_cast<long>(request.connectTimeoutSeconds)
                         : timeout);
    // Below 1 byte per second for `timeout` seconds the transfer fails with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);

    // libcurl rejects a response whose announced length is over the limit; the collector catches
    // bodies that grow past it without announcing a length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxResponseBytes));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ResponseCollector::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ResponseCollector::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);

    // With a slot the handle may cache one connection for the next call; without one every
    // connection closes after its transfer.
    if (request.connection != nullptr) {
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    if (DebugEnabled()) {
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
        // The secrets list reaches OnDebug as its last argument.
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, request.secrets);
    }
}

}  // namespace

const char* ProductBanner() {
    return "msgrelay " MSGRELAY_VERSION;
}

TransferOutcome PerformTransfer(const TransferRequest& request) {
    TransferOutcome outcome;
    CurlEasy own;
    CURL* curl = nullptr;
    // Read before the transfer, since SetHolding below overwrites it; reused and replaced depend
    // on it.
    const bool wasHolding = request.connection != nullptr && request.connection->Holding();
    if (request.connection != nullptr) {
        curl = request.connection->Handle();
        if (curl != nullptr) {
            // Options go back to their defaults; the cached connection stays.
            curl_easy_reset(curl);
        }
    } else {
        own = NewCurlEasy();
        curl = own.get();
    }
    // Null when the slot has no handle or a new handle could not be made.
    if (curl == nullptr) {
        outcome.code = CURLE_OUT_OF_MEMORY;
        outcome.curlError = "cannot create a transfer";
        return outcome;
    }

    if (DebugEnabled()) {
        // The name looked up is the proxy's host without its port; with no colon, rfind gives npos
        // and the whole text is kept.
        const std::string& lookedUp = request.proxy.empty()
                                          ? request.target->host
                                          : request.proxy.substr(0, request.proxy.rfind(':'));
        if (!wasHolding && !IsNumericHost(lookedUp)) {
            DebugLogF(kSource, "Looking up %s", lookedUp.c_str());
        }
    }

    // "Connection: close" is sent only when no slot exists to keep the connection, matching
    // CURLOPT_FORBID_REUSE.
    CurlSlist headers(curl_slist_append(nullptr, "Accept: */*"));
    if (request.connection == nullptr) {
        headers.reset(curl_slist_append(headers.release(), "Connection: close"));
    }
    ResponseCollector collector(request.settings->maxResponseBytes);
    // Zeroed so that an empty buffer after the transfer shows libcurl wrote no message; it has to
    // outlive curl_easy_perform.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ApplyOptions(curl, request, collector, headers.get(), errorBuffer);

    outcome.code = curl_easy_perform(curl);
    // libcurl's detailed message is preferred; its generic text for the code is the fallback.
    outcome.curlError = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(outcome.code);
    // Either the collector's own limit or libcurl's announced-length check marks the response too
    // large.
    outcome.tooLarge = collector.TooLarge() || outcome.code == CURLE_FILESIZE_EXCEEDED;

    long newConnections = 0;
    // Counts connections newly opened by this transfer: 0 with a held connection means the held
    // one was used, more than 0 means it was dropped and replaced.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &outcome.proxyConnectCode);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    outcome.reused = wasHolding && newConnections == 0;
    outcome.replaced = wasHolding && newConnections > 0;
    // TransferError uses `connected` to tell a failure to reach the server from one after reaching
    // it.
    outcome.connected = newConnections > 0 || connectTime > 0 || outcome.reused;

    // A response exists only when the transfer succeeded and the collector saw headers; otherwise
    // `response` stays empty.
    if (outcome.code == CURLE_OK && collector.HaveHeaders()) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* contentType = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
        collector.MoveInto(outcome.response, static_cast<int>(status), contentType);
        outcome.haveResponse = true;
    }
    if (request.connection != nullptr) {
        // libcurl keeps the connection when the response allowed it (HTTP/1.1 without
        // "Connection: close", a complete body); then it still has a socket for the handle.
        curl_socket_t socket = CURL_SOCKET_BAD;
        curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
        // A socket still attached to the handle after success means libcurl kept the connection;
        // recording this makes the next call's wasHolding true.
        outcome.kept = outcome.code == CURLE_OK && socket != CURL_SOCKET_BAD;
        request.connection->SetHolding(outcome.kept);
    }
    return outcome;
}

}  // namespace msgrelay::http_client
