// One HTTP GET through libcurl, with the gateway's rules for every outbound request: TLS
// verified unless the settings turn it off, HTTP/1.1, the product banner as User-Agent, Basic
// credentials only in the Authorization header, a forward proxy (CONNECT for TLS), a time-out
// that restarts while data flows, the response bounded by the settings' limit, and an early end
// when the gateway shuts down. Redirects are not followed here: the caller decides about them.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "servers/http_client/client_settings.h"
#include "servers/http_client/http_response.h"
#include "servers/http_client/persistent_connection.h"
#include "servers/http_client/request_target.h"

namespace msgrelay::http_client {

struct TransferRequest {
    const RequestTarget* target = nullptr;
    const std::string* user = nullptr;  // credentials to send, or null for none
    const std::string* password = nullptr;
    std::string proxy;                           // "host:port" or "" (direct)
    std::string localAddress;                    // the socket's local address, or "" for any
    PersistentConnection* connection = nullptr;  // or null: a connection of its own, closed after
    unsigned timeoutSeconds = 30;
    unsigned connectTimeoutSeconds = 0;  // 0: timeoutSeconds
    const ClientSettings* settings = nullptr;
    const std::vector<std::string>* secrets = nullptr;  // masked in the logged request
};

struct TransferOutcome {
    CURLcode code = CURLE_OK;
    std::string curlError;      // libcurl's description of a failure
    long proxyConnectCode = 0;  // the proxy's status for CONNECT, 0 when none was sent
    bool connected = false;     // a connection was made or reused
    bool reused = false;        // the request went over the slot's kept connection
    bool replaced = false;      // the slot's kept connection had failed and a new one was opened
    bool kept = false;          // the connection stays open in the slot
    bool tooLarge = false;      // the response outgrew HttpClientMaxResponseSize
    bool haveResponse = false;  // a complete response is in `response`
    HttpResponse response;
};

// Performs the request; never throws. Without a slot the request asks the server to close the
// connection ("Connection: close").
TransferOutcome PerformTransfer(const TransferRequest& request);

// The product banner sent as User-Agent.
const char* ProductBanner();

}  // namespace msgrelay::http_client
