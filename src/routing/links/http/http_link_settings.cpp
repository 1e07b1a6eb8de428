/*
 * Reads an HTTP SMSC route's keys into one HttpLinkSettings. Unset or out-of-range values keep
 * defaults, and numbered key series are gathered into lists. operator== compares every field read
 * here, so the link can detect any change and restart. The parsed proxy is not compared: it is
 * derived from proxyText, which is.
 */
#include "routing/links/http/http_link_settings.h"

#include <algorithm>

#include "core/settings.h"
#include "routing/links/http/cdma_wap.h"
#include "routing/links/http/http_request.h"
#include "routing/links/http/setting_keys.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::http_link {
namespace {

// A proxy named without a port listens on 80.
constexpr unsigned kDefaultProxyPort = 80;
// CommandTimeout above this (a day) is taken as this.
constexpr long kMaxResponseSeconds = 86400;

// The longest UserName and Password a route may carry.
constexpr unsigned kCredentialSize = 151;

// Reads the bare key, then the key with 1, 2, and so on appended, stopping at the first empty
// value. If ParseFailure and ParseFailure1 are set and ParseFailure2 is empty, the result holds
// two texts and ParseFailure3 is never read. The result holds at most kMaxParseKeys + 1 texts.
std::vector<std::string> NumberedTexts(const std::string& routeId, std::string_view key) {
    std::vector<std::string> texts;
    for (unsigned n = 0; n <= kMaxParseKeys; ++n) {
        std::string value =
            RouteKey(routeId, n == 0 ? std::string(key) : std::string(key) + std::to_string(n));
        if (value.empty()) {
            break;
        }
        texts.push_back(std::move(value));
    }
    return texts;
}

}  // namespace

bool HttpLinkSettings::operator==(const HttpLinkSettings& other) const {
    return host == other.host && port == other.port && tls == other.tls &&
           proxyText == other.proxyText && bindIp == other.bindIp &&
           responseSeconds == other.responseSeconds && verifyPeer == other.verifyPeer &&
           userName == other.userName && password == other.password && useAuth == other.useAuth &&
           removePlus == other.removePlus && keepAlive == other.keepAlive &&
           trackReceipts == other.trackReceipts && longTextAsText == other.longTextAsText &&
           unicodeAsText == other.unicodeAsText && templateText == other.templateText &&
           templateBinary == other.templateBinary && templateWap == other.templateWap &&
           cdmaSizeLimit == other.cdmaSizeLimit && sendLongMessage == other.sendLongMessage &&
           charset == other.charset && rules.parseFailure == other.rules.parseFailure &&
           rules.parseSuccess == other.rules.parseSuccess &&
           rules.messageIdPrefix == other.rules.messageIdPrefix;
}

HttpLinkSettings ReadHttpLinkSettings(const std::string& routeId) {
    HttpLinkSettings s;
    const RouteAddress address = SplitRouteAddress(routeId);
    s.host = address.host;
    // "host#2": a second route to the same server; the suffix is no part of the host.
    if (const size_t hash = s.host.find('#');
        hash != std::string::npos &&
        s.host.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
        s.host.erase(hash);
    }
    s.tls = IsTrueSetting(RouteSetting(routeId, RoutingKey("UseSSL")));
    // A route id without a port (port 0) gets 443 with UseSSL and 80 without.
    s.port = address.port != 0 ? address.port : (s.tls ? 443 : 80);
    s.proxyText = RouteKey(routeId, HttpLinkKey("HTTPProxy"));
    if (!s.proxyText.empty()) {
        // Unusable text leaves proxy empty but proxyText set, so UsesProxy stays true and the
        // route does not fall back to a direct connection.
        s.proxy = ParseHostPort(s.proxyText, kDefaultProxyPort);
    }
    s.bindIp = RouteSetting(routeId, RoutingKey("BindIP"));
    // A value of 0 or less keeps the default of 120 seconds. Larger values are capped: 100000
    // becomes 86400.
    if (const long timeout = ParseNumberSetting(RouteKey(routeId, RoutingKey("CommandTimeout")));
        timeout > 0) {
        s.responseSeconds = static_cast<unsigned>(std::min<long>(timeout, kMaxResponseSeconds));
    }
    const std::string verify = RouteSetting(routeId, RoutingKey("TLSVerifyPeer"));
    // Peer checks stay on when the key is empty or true; only a set value that is not true turns
    // them off.
    s.verifyPeer = verify.empty() || IsTrueSetting(verify);
    s.userName = RouteKey(routeId, RoutingKey("UserName"), kCredentialSize);
    s.password = RouteKey(routeId, RoutingKey("Password"), kCredentialSize);
    s.useAuth = IsTrueSetting(RouteKey(routeId, HttpLinkKey("HTTPUseAuth")));
    s.removePlus = IsTrueSetting(RouteKey(routeId, HttpLinkKey("RemovePlus")));
    s.keepAlive = IsTrueSetting(RouteKey(routeId, HttpLinkKey("UseKeepAlive")));
    s.trackReceipts = IsTrueSetting(RouteKey(routeId, HttpLinkKey("TrackHTTPReceipts")));
    s.longTextAsText = IsTrueSetting(RouteKey(routeId, HttpLinkKey("LongTextAsText")));
    s.unicodeAsText = IsTrueSetting(RouteKey(routeId, HttpLinkKey("UnicodeAsText")));
    s.templateText = RouteKey(routeId, HttpLinkKey("TemplateText"));
    // Empty TemplateText and TemplateBinary fall back to built-in defaults. CDMATemplateWap has no
    // default, and an empty value is left as it is.
    if (s.templateText.empty()) {
        s.templateText = kDefaultTemplateText;
    }
    s.templateBinary = RouteKey(routeId, HttpLinkKey("TemplateBinary"));
    if (s.templateBinary.empty()) {
        s.templateBinary = kDefaultTemplateBinary;
    }
    s.templateWap = RouteKey(routeId, HttpLinkKey("CDMATemplateWap"));
    s.cdmaSizeLimit = kDefaultCdmaSizeLimit;
    // A limit outside kMinCdmaSizeLimit to kMaxCdmaSizeLimit, or one that is not set, keeps
    // kDefaultCdmaSizeLimit.
    if (const long limit = ParseNumberSetting(RouteKey(routeId, HttpLinkKey("CDMASizeLimit")));
        limit >= static_cast<long>(kMinCdmaSizeLimit) &&
        limit <= static_cast<long>(kMaxCdmaSizeLimit)) {
        s.cdmaSizeLimit = static_cast<unsigned>(limit);
    }
    s.sendLongMessage = IsTrueSetting(RouteKey(routeId, HttpLinkKey("SendLongMessage")));
    s.charset = RouteKey(routeId, HttpLinkKey("Charset"));
    s.rules.parseFailure = NumberedTexts(routeId, HttpLinkKey("ParseFailure"));
    s.rules.parseSuccess = NumberedTexts(routeId, HttpLinkKey("ParseSuccess"));
    const std::string prefix = RouteKey(routeId, HttpLinkKey("MessageIDResponsePrefix"));
    // An empty prefix leaves the ResponseRules default in place rather than replacing it with "".
    if (!prefix.empty()) {
        s.rules.messageIdPrefix = prefix;
    }
    return s;
}

}  // namespace msgrelay::routing::http_link
