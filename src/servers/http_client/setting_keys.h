// The settings the HTTP client reads. Every read in servers/http_client/ names its key through
// HttpClientKey (acctstore/setting_key.h), or TlsKey for the trust settings it shares with the
// TLS library.
//
// WebPort, WebPortSSL and PHPEnable belong to the gateway's own HTTP server; the client reads
// them to recognise requests addressed to that server ("qorsmslocal" and the in-process PHP
// shortcut), with the server's defaults.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::http_client {

inline constexpr SettingKey kHttpClientSettingKeys[] = {
    {"WebPort", SettingForm::kNumber, kInGateway},
    {"WebPortSSL", SettingForm::kNumber, kInGateway},
    {"PHPEnable", SettingForm::kYesNo, kInGateway},
    // Largest response (headers and body) any outbound request accepts, in bytes.
    {"HttpClientMaxResponseSize", SettingForm::kNumber, kInGateway},
};

consteval SettingKey HttpClientKey(std::string_view name) {
    return FindSettingKey(kHttpClientSettingKeys, name);
}

}  // namespace msgrelay::http_client
