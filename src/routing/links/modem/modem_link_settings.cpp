/*
 * Builds a route's ModemLinkSettings from its section, the gateway section and the global
 * settings, putting defaults where keys are empty. The struct is compared as a whole to notice a
 * change. Numbered command series and the IP modem login script are read in order up to their
 * first empty entry.
 */
#include "routing/links/modem/modem_link_settings.h"

#include "core/ini.h"
#include "core/settings.h"
#include "modem/at_engine.h"
#include "routing/links/modem/setting_keys.h"
#include "routing/route_list.h"
#include "routing/setting_keys.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::modem_link {
namespace {

// CommandPreInit1, 2, ... up to the first empty one.
std::vector<std::string> Numbered(const std::string& routeId, const std::string& base) {
    std::vector<std::string> values;
    // A gap ends the list: with CommandPreInit1 and CommandPreInit3 set, only the first is read.
    // At most 999 entries are read.
    for (unsigned n = 1; n < 1000; ++n) {
        const std::string value = RouteKey(routeId, base + std::to_string(n));
        if (value.empty()) {
            break;
        }
        values.push_back(value);
    }
    return values;
}

// The login script's texts: backslash-r and backslash-n stand for CR and LF.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only \r and \n are escapes. Any other backslash, a trailing one included, is copied as
        // it is, so the text OK\r\n becomes O, K, CR, LF.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += text[++i] == 'r' ? '\r' : '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

unsigned Number(const std::string& value, unsigned fallback) {
    if (value.empty()) {
        return fallback;
    }
    const long n = ParseNumberSetting(value);
    // A negative parse result falls back just as an empty value does.
    return n >= 0 ? static_cast<unsigned>(n) : fallback;
}

}  // namespace

ModemAccess AccessOf(const std::string& routeId) {
    if (LinkTypeOf(routeId) == LinkType::kIpModem) {
        return ModemAccess::kIpModem;
    }
    const std::string_view id = StripModemPrefix(routeId);
    // After the prefix is stripped, only an id starting with '/' is a serial device. An empty id
    // or any other text counts as TAPI.
    return !id.empty() && id.front() == '/' ? ModemAccess::kSerial : ModemAccess::kTapi;
}

ModemLinkSettings ReadModemLinkSettings(const std::string& routeId) {
    ModemLinkSettings s;
    s.access = AccessOf(routeId);
    if (s.access == ModemAccess::kIpModem) {
        // For an IP modem the host and port come from the route id itself, so device holds the
        // host.
        const RouteAddress address = SplitRouteAddress(routeId);
        s.device = address.host;
        s.port = address.port;
    } else {
        s.device = std::string(StripModemPrefix(routeId));
    }
    s.pin = RouteKey(routeId, ModemLinkKey("PIN"));
    s.smsc = RouteKey(routeId, ModemLinkKey("SMSC"));
    s.excludeSmsc = RouteFlagKey(routeId, ModemLinkKey("ExcludeSMSC"));
    s.textMode = RouteFlagKey(routeId, ModemLinkKey("ModemTextMode"));
    const std::string simple = RouteKey(routeId, ModemLinkKey("ModemSendResponseSimple"));
    // An empty key means yes: a bare OK is taken as success unless the key is set false.
    s.sendResponseSimple = simple.empty() || IsTrueSetting(simple);
    s.delayAfterSendMs = Number(RouteKey(routeId, ModemLinkKey("DelayAfterSend")), 0);
    s.delayAfterErrorMs = Number(RouteKey(routeId, ModemLinkKey("DelayAfterError")), 0);
    s.receiveSms = IsTrueSetting(RouteSetting(routeId, "ReceiveSMS"));
    s.receiveTo = RouteKey(routeId, ModemLinkKey("ReceiveTo"));
    const bool direct = s.receiveTo == "Direct";
    // The default poll is 3 s with ReceiveTo Direct and 2 s otherwise. An explicit 0 becomes 1,
    // since RunSession would otherwise poll on every loop.
    s.receivePollSeconds = Number(RouteKey(routeId, ModemLinkKey("ReceivePoll")), direct ? 3 : 2);
    if (s.receivePollSeconds == 0) {
        s.receivePollSeconds = 1;
    }
    const std::string readToo = RouteKey(routeId, ModemLinkKey("ProcessReadMessages"));
    // As with ModemSendResponseSimple, an empty key means read messages are processed too.
    s.processReadMessages = readToo.empty() || IsTrueSetting(readToo);
    s.alphaSenderAddressBug = RouteFlagKey(routeId, ModemLinkKey("AlphaSenderAddressBug"));
    const std::shared_ptr<const GlobalSettings> global = Settings();
    s.checkMissingSmsc = !global->disableInvalidStatusReportCheck;
    s.oldReceiptFormat = global->oldModemReceiptFormat;
    s.testZeroMr = IsTrueSetting(GatewaySetting(ModemLinkKey("TestZeroMR")));
    const std::string number = RouteKey(routeId, RoutingKey("PhoneNumber"));
    // Only the first number of a comma-separated list is kept: "+4411,+4412" gives "+4411", and a
    // value with no comma is kept whole.
    s.phoneNumber = number.substr(0, number.find(','));
    s.validity = RouteSetting(routeId, RoutingKey("Validity"));
    s.disableDeliveryReceipt =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DisableDeliveryReceipt")));
    s.deliveryReportEnroute =
        IsTrueSetting(RouteSetting(routeId, RoutingKey("DeliveryReportEnroute")));
    s.outRecipPrefixConvert = RouteSetting(routeId, RoutingKey("OutRecipPrefixConvert"));
    s.preInit = Numbered(routeId, "CommandPreInit");
    s.postInit = Numbered(routeId, "CommandPostInit");
    s.preSend = Numbered(routeId, "CommandPreSend");
    s.postSend = Numbered(routeId, "CommandPostSend");
    s.login.username = RouteKey(routeId, RoutingKey("UserName"));
    s.login.password = RouteKey(routeId, RoutingKey("Password"));
    // Each login step pairs IPModemInitWaitForN with IPModemInitSendN. The series stops at the
    // first empty WaitFor, while an empty Send still makes a step.
    for (unsigned n = 1; n < 1000; ++n) {
        const std::string waitFor = RouteKey(routeId, "IPModemInitWaitFor" + std::to_string(n));
        if (waitFor.empty()) {
            break;
        }
        s.login.initSteps.emplace_back(
            Unescape(waitFor), Unescape(RouteKey(routeId, "IPModemInitSend" + std::to_string(n))));
    }
    // Global values of zero or below select the defaults: 16 bytes per send, 1 byte for IP modems,
    // and no send delay.
    s.engine.maxBytesPerSend =
        global->modemMaxBytesPerSend > 0 ? static_cast<unsigned>(global->modemMaxBytesPerSend) : 16;
    s.engine.ipModemMaxBytes =
        global->ipModemMaxBytes > 0 ? static_cast<unsigned>(global->ipModemMaxBytes) : 1;
    s.engine.sendDelayMs =
        global->modemSendDelay > 0 ? static_cast<unsigned>(global->modemSendDelay) : 0;
    s.engine.oldModemHandler = global->oldModemHandler;
    return s;
}

}  // namespace msgrelay::routing::modem_link
