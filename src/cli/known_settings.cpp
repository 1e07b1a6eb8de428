/*
 * Gathers every subsystem's settings-key table into one list, built once, then searches it by name
 * and section kind and lists names by kind for suggestions. Every comparison ignores ASCII case. A
 * key flagged as numbered matches its name followed by digits. IsListSection picks out the
 * sections whose keys are free names, so callers can skip key checks there.
 */
#include "cli/known_settings.h"

#include <strings.h>

#include "accounts/accounting_setting_keys.h"
#include "accounts/setting_keys.h"
#include "admin/setting_keys.h"
#include "alerts/setting_keys.h"
#include "app/setting_keys.h"
#include "core/setting_keys.h"
#include "inbound/setting_keys.h"
#include "php/setting_keys.h"
#include "routing/links/cimd/setting_keys.h"
#include "routing/links/http/setting_keys.h"
#include "routing/links/modem/setting_keys.h"
#include "routing/links/ucp/setting_keys.h"
#include "routing/setting_keys.h"
#include "servers/http/setting_keys.h"
#include "servers/http_client/setting_keys.h"
#include "servers/pap/setting_keys.h"
#include "servers/smpp/setting_keys.h"
#include "servers/submission/setting_keys.h"
#include "smpp/pdulink.h"
#include "store/setting_keys.h"
#include "tlsshim/setting_keys.h"

namespace msgrelay::cli {
namespace {

// The size check comes first, so strncasecmp compares exactly size() bytes of each view, neither
// of which need be NUL-terminated.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// `name` is the numbered key: its name, then one or more digits.
bool MatchesNumbered(std::string_view name, std::string_view base) {
    // The name must be strictly longer than the base, so a bare base with no digits is rejected;
    // e.g. base "Port" matches "port12" but not "Port" or "Port1x".
    if (name.size() <= base.size() || strncasecmp(name.data(), base.data(), base.size()) != 0) {
        return false;
    }
    for (const char c : name.substr(base.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// [IPNotify] of MMSC.INI: read whole by start-up.
constexpr std::string_view kIpNotifySection = "IPNotify";

}  // namespace

// Built on the first call and kept for the process's life; the local static is initialised once
// even when threads race. Table order matters: FindKnownKey returns the first match, so a key
// listed by two subsystems is found with the earlier table's entry.
const std::vector<SettingKey>& KnownSettingKeys() {
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> all;
        const auto add = [&all](const auto& table) { all.insert(all.end(), std::begin(table), std::end(table)); };
        add(kCoreSettingKeys);
        add(kStoreSettingKeys);
        add(kRoutingSettingKeys);
        add(routing::http_link::kHttpLinkSettingKeys);
        add(routing::ucp_link::kUcpLinkSettingKeys);
        add(routing::modem_link::kModemLinkSettingKeys);
        add(routing::cimd_link::kCimdLinkSettingKeys);
        add(smpp::kSmppSettingKeys);
        add(app::kAppSettingKeys);
        add(kInboundSettingKeys);
        add(kAlertSettingKeys);
        add(kTlsSettingKeys);
        add(accounts::kAccountSettingKeys);
        add(http::kHttpSettingKeys);
        add(http_client::kHttpClientSettingKeys);
        add(accounts::kAccountingSettingKeys);
        add(smppsrv::kSmppServerSettingKeys);
        add(submission::kSubmissionSettingKeys);
        add(admin::kAdminSettingKeys);
        add(pap::kPapSettingKeys);
        add(php::kPhpSettingKeys);
        return all;
    }();
    return keys;
}

// Linear scan; a key is considered only when its places bitmask shares a bit with `place`, so a
// key valid in several section kinds is found for each of them.
std::optional<SettingKey> FindKnownKey(std::string_view name, SettingPlace place) {
    for (const SettingKey& key : KnownSettingKeys()) {
        if ((key.places & place) != 0 &&
            (key.numbered ? MatchesNumbered(name, key.name) : EqualNoCase(name, key.name))) {
            return key;
        }
    }
    return std::nullopt;
}

// Duplicate names stay in the list; NearestName keeps the first of equal distances, so they change
// no suggestion.
std::vector<std::string_view> KnownKeyNames(SettingPlace place) {
    std::vector<std::string_view> names;
    for (const SettingKey& key : KnownSettingKeys()) {
        if ((key.places & place) != 0) {
            names.push_back(key.name);
        }
    }
    return names;
}

// A section counts as a list only for its own file: the MMSC.INI check and the SMSGW.INI checks
// never mix.
bool IsListSection(std::string_view section, bool mmscIni) {
    if (mmscIni) {
        return EqualNoCase(section, kIpNotifySection);
    }
    return EqualNoCase(section, smpp::kSmppOptionsSection) || EqualNoCase(section, kSdkLinkSection) ||
           EqualNoCase(section, accounts::kUserOutboundQueueLimitSection) ||
           EqualNoCase(section, smppsrv::kAsyncWindowSizeSection) ||
           EqualNoCase(section, kInboundRoutingSection) || EqualNoCase(section, kReceiptUrlSection) ||
           EqualNoCase(section, admin::kAdminCommandsSection);
}

}  // namespace msgrelay::cli
