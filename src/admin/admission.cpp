/*
 * Decides whether a request may use the administration and under which name. AdmitAdministrator
 * reads the settings anew on each call and checks the peer address first, answering forbidden when
 * the peer is not allowed. It then takes the credentials and accepts either the configured
 * administrator or a web account that has the administrator right. On success it resets the
 * login-failure records. A failed attempt that presented anything is logged and delayed before the
 * answer asks for authentication.
 */
#include "admin/admission.h"

#include "accounts/account_admin.h"
#include "accounts/login_failures.h"
#include "admin/admin_answers.h"
#include "admin/admin_password.h"
#include "admin/setting_keys.h"
#include "core/debug_log.h"
#include "core/ini.h"
#include "core/text_case.h"
#include "servers/http/request_parameters.h"
#include "servers/http/web_login.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::admin {
namespace {

constexpr const char* kSource = "ProcessAdminRequest";
// Presented names and passwords are cut to this many characters.
constexpr size_t kMaxCredential = 99;

// A name from outside as a log line may hold it: control characters become "?".
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes below space and DEL become "?". Bytes from 0x80 upward are kept because of the
        // unsigned cast.
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
            c = '?';
        }
    }
    return out;
}

bool IsLocalPeer(std::string_view peer) {
    // "::1" is accepted in addition to what IsLoopbackAddress accepts.
    return servers::IsLoopbackAddress(peer) || peer == "::1";
}

}  // namespace

// Usable only with a name and at least one non-empty hash among the three password settings.
bool AdminSettings::AdminUserUsable() const {
    if (user.empty()) {
        return false;
    }
    for (const std::string& hash : passwordHashes) {
        if (!hash.empty()) {
            return true;
        }
    }
    return false;
}

AdminSettings ReadAdminSettings() {
    AdminSettings settings;
    settings.addressList = GatewaySetting(AdminKey("AdminIPAddressList"));
    settings.user = GatewaySetting(AdminKey("AdminUser"), {}, kMaxCredential + 1);
    settings.passwordHashes = {GatewaySetting(AdminKey("AdminPassword")),
                               GatewaySetting(AdminKey("AdminPasswordDelete")),
                               GatewaySetting(AdminKey("AdminPasswordModify"))};
    return settings;
}

bool AddressMayAdminister(const AdminSettings& settings, std::string_view peer) {
    if (!settings.addressList.empty()) {
        return servers::MatchAddressList(settings.addressList, peer);
    }
    // With no address list, any peer may try when an administrator is usable, otherwise only local
    // peers: with AdminUser empty, only loopback gets through.
    return settings.AdminUserUsable() || IsLocalPeer(peer);
}

std::optional<std::string> CheckAdminCredentials(const AdminSettings& settings,
                                                 const http::Credentials& credentials,
                                                 std::string_view peer) {
    if (credentials.user.empty()) {
        return std::nullopt;
    }
    if (!settings.user.empty() && EqualNoCaseAscii(credentials.user, settings.user)) {
        // Every password is checked, so the time taken does not tell which one matched.
        bool match = false;
        for (const std::string& hash : settings.passwordHashes) {
            // The check is placed before "|| match" so that short-circuiting never skips a later
            // hash after a match.
            match = CheckAdminPassword(hash, credentials.password) || match;
            if (!hash.empty() && !IsAdminPasswordHash(hash)) {
                DebugLog(kSource,
                         "An administrator password in SMSGW.INI is not a stored hash and "
                         "matches nothing: set it with msgrelay admin passwd");
            }
        }
        if (match) {
            return settings.user;
        }
    }
    // A wrong configured password falls through here, so a web account with the same name can
    // still log in with its own password.
    accounts::WebLoginProfile profile;
    if (!accounts::AuthenticateWebAccount(credentials.user, credentials.password, &profile) ||
        !profile.administrator) {
        return std::nullopt;
    }
    // An empty restriction list allows any peer that reached this point.
    if (!profile.restrictedAddresses.empty() &&
        !servers::MatchAddressList(profile.restrictedAddresses, peer)) {
        return std::nullopt;
    }
    // The account's own name is returned, not the name as typed.
    return profile.name;
}

http::Credentials AdminCredentials(const http::HttpRequest& request) {
    http::Credentials credentials = http::PresentedCredentials(request);
    // Only the name falls back to the form's UserName; the password comes only from
    // PresentedCredentials.
    if (credentials.user.empty()) {
        credentials.user = http::GetRequestParameter(request.text, "UserName", kMaxCredential)
                               .value_or(std::string());
    }
    credentials.user = credentials.user.substr(0, kMaxCredential);
    credentials.password = credentials.password.substr(0, kMaxCredential);
    return credentials;
}

std::optional<std::string> AdmitAdministrator(http::RequestContext& context) {
    const std::string& peer = context.connection.Peer();
    const AdminSettings settings = ReadAdminSettings();
    if (!AddressMayAdminister(settings, peer)) {
        DebugLogF(kSource, "Connection not allowed from %s...", peer.c_str());
        SendAdminForbidden(context);
        return std::nullopt;
    }
    const http::Credentials credentials = AdminCredentials(context.request);
    if (const auto admitted = CheckAdminCredentials(settings, credentials, peer)) {
        accounts::ProcessLoginFailures().Succeed(*admitted);
        http::ResetLoginFailures();
        return admitted;
    }
    // A request with neither name nor password, such as a first visit, is not delayed or logged as
    // a failure.
    if (!credentials.user.empty() || !credentials.password.empty()) {
        DebugLogF(kSource, "Administrator login refused for %s from %s",
                  Printable(credentials.user).c_str(), peer.c_str());
        http::DelayFailedLogin(credentials.user, peer);
    }
    SendAdminAuthRequired(context);
    return std::nullopt;
}

}  // namespace msgrelay::admin
