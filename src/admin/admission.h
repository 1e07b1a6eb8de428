// Who may administer the gateway over the web: the administration's address list, then
// credentials (Basic, else the request's User or UserName and Password parameters).
//
// Two kinds of administrator are admitted: AdminUser with one of its passwords (AdminPassword,
// AdminPasswordDelete, AdminPasswordModify), each held in SMSGW.INI as a salted hash
// (admin_password.h) and checked in constant time; and an SMS account flagged administrator,
// whose web login is not disabled, whose restricted addresses (when set) match the peer, with
// its own password. Names and passwords compare without regard to case.
//
// An empty AdminIPAddressList lets any address administer only once an administrator password
// is set; before that, only this machine's loopback addresses, so a new installation is not
// open to the network with no password at all.
//
// A failed login waits as the web server's logins do (http::DelayFailedLogin: the run of
// failures, the account's and the address's counts from accounts/login_failures.h), so the
// administrator password cannot be guessed at speed from one address or at one name.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "servers/http/credentials.h"
#include "servers/http/request_context.h"

namespace msgrelay::admin {

struct AdminSettings {
    std::string addressList;                    // AdminIPAddressList
    std::string user;                           // AdminUser
    std::array<std::string, 3> passwordHashes;  // AdminPassword, ...Delete, ...Modify

    // AdminUser has at least one password set.
    bool AdminUserUsable() const;
};

AdminSettings ReadAdminSettings();

// May `peer` (dotted text) administer at all, before any credentials are looked at?
bool AddressMayAdminister(const AdminSettings& settings, std::string_view peer);

// The administrator `credentials` name, as admitted from `peer` ("" user and password admit
// nobody); nullopt when they are refused.
std::optional<std::string> CheckAdminCredentials(const AdminSettings& settings,
                                                 const http::Credentials& credentials,
                                                 std::string_view peer);

// The credentials of an administration request: the Basic header, else the parameters "User"
// (else "UserName") and "Password", each cut to 99 characters.
http::Credentials AdminCredentials(const http::HttpRequest& request);

// Admits the request's peer and credentials, answering 403 or 401 (after the failure's delay)
// when it is refused. The administrator's login name when one was admitted.
std::optional<std::string> AdmitAdministrator(http::RequestContext& context);

}  // namespace msgrelay::admin
