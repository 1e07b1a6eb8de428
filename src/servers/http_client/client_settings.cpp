/*
 * Builds the settings for one request from SMSGW.INI keys in a single pass. Any value that is
 * empty, out of range or not accepted falls back to the default set here or in the struct.
 */
#include "servers/http_client/client_settings.h"

#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "servers/http_client/setting_keys.h"
#include "tlsshim/setting_keys.h"

namespace msgrelay::http_client {

ClientSettings ReadClientSettings() {
    // Held until the function returns, so every GatewaySetting read below falls within the same
    // batch.
    const SmsIniBatch batch;
    ClientSettings settings;
    // The TLS library's reading of the same keys: a relative bundle lives beside SMSGW.INI.
    settings.caFile = GatewaySetting(TlsKey("TLSCAFile"), {}, 4096);
    // A relative bundle such as "certs/ca.pem" becomes ProgramDataDirectory() followed by
    // "certs/ca.pem"; an absolute path is kept as written.
    if (!settings.caFile.empty() && settings.caFile[0] != '/') {
        settings.caFile.insert(0, ProgramDataDirectory());
    }
    const std::string verify = GatewaySetting(TlsKey("TLSVerifyPeer"));
    settings.verifyPeer = verify.empty() || IsTrueSetting(verify);

    const long plain = ParseNumberSetting(GatewaySetting(HttpClientKey("WebPort")));
    // A value outside 1..65535 falls back: WebPort to 8800, WebPortSSL (below) to 0, meaning no
    // TLS listener.
    settings.local.plain = plain > 0 && plain <= 65535 ? static_cast<unsigned>(plain) : 8800;
    const long tls = ParseNumberSetting(GatewaySetting(HttpClientKey("WebPortSSL")));
    settings.local.tls = tls > 0 && tls <= 65535 ? static_cast<unsigned>(tls) : 0;
    settings.phpEnabled = IsTrueSetting(GatewaySetting(HttpClientKey("PHPEnable")));

    const long limit =
        ParseNumberSetting(GatewaySetting(HttpClientKey("HttpClientMaxResponseSize")));
    if (limit > 0) {
        settings.maxResponseBytes = static_cast<size_t>(limit);
    }
    return settings;
}

}  // namespace msgrelay::http_client
