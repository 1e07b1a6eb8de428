// The settings one request reads, all at once (one look at SMSGW.INI per request, so an edit
// applies to the next request and never half-way through one).
#pragma once

#include <cstddef>
#include <string>

#include "servers/http_client/request_target.h"

namespace msgrelay::http_client {

// HttpClientMaxResponseSize when empty, 0 or negative: 16 MiB.
inline constexpr size_t kDefaultMaxResponseBytes = 16u * 1024 * 1024;

struct ClientSettings {
    std::string caFile;       // TLSCAFile, absolute ("" = the system's trust store)
    bool verifyPeer = true;   // TLSVerifyPeer (empty or true: certificates and host names checked)
    LocalPorts local;         // WebPort (empty or 0: 8800), WebPortSSL (empty or 0: none)
    bool phpEnabled = false;  // PHPEnable
    size_t maxResponseBytes = kDefaultMaxResponseBytes;
};

ClientSettings ReadClientSettings();

}  // namespace msgrelay::http_client
