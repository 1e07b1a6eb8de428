// What a provisioning system (the "/PROVISION" requests) and an operator at the shell
// (`msgrelay user`) change on an SMS account: its record in the account store (password, full
// name, login flags, quotas, forced senders, restricted addresses, throttle, web options), its
// key in [Inbound SMS Routing], its credit balance, and, on deletion, its directory. Both callers
// go through these functions, so a rule (a reserved name, a modify that must not create, the
// canonical spelling of a name) holds whichever way the change comes in.
//
// Every name from outside is held to the account name rules of accounts/account_admin.h, which
// also refuse the reserved names ("localsystem", "localsystem-...", and anything holding "*",
// "~", "/" or ".." at its start). Once an account exists, every change is made under the name
// its record spells, so no request can open a second USERS/<NAME>/ beside USERS/<name>/.
//
// Results: `ok` with an optional credit balance line, or the error text the provisioning
// answer carries after "ERROR".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::admin {

// The fields of an account a request gives; a field left empty is not given.
struct AccountFields {
    std::optional<std::string> password;
    std::optional<std::string> fullName;
    std::optional<bool> web;
    std::optional<bool> smpp;
    std::optional<bool> smtp;
    std::optional<bool> receives;
    std::optional<bool> administrator;
    std::optional<int32_t> limitPerDay;  // 0: the default quota
    std::optional<int32_t> limitPerMonth;
    std::optional<std::string> forcedSenders;
    std::optional<std::string> restrictedAddresses;
    std::optional<std::string> throttleSpeed;       // cut to 9 characters
    std::optional<unsigned char> webOptions;        // 0 or 176 to 180 (WebOptionsCode)
    std::optional<std::string> recipientAddresses;  // [Inbound SMS Routing]; "" removes the key
    std::optional<bool> creditBalance;              // switch credit checking on or off
    std::optional<int64_t> creditsToAdd;            // milli-credits; negative takes away
};

struct ProvisionResult {
    bool ok = false;
    std::string error;               // when !ok
    std::optional<int64_t> balance;  // milli-credits, when the answer reports one
    std::string account;             // the record's spelling of the name, when known
};

// The web options code of a request's WebOptions word: "Advanced" or "All" 176, "TextOnly" or
// "Text" 177, "SMSMMS" 178, "SMSWAPMM" 179, "SMSMMSWAPMM" 180 (without regard to case), else 0.
unsigned char WebOptionsCode(std::string_view word);

// Creates the account. Refused when the name is taken (in any case), invalid or reserved, or
// no password is given: an account is never made that no one can log in to, or that anyone can.
ProvisionResult ProvisionAddAccount(std::string_view name, const AccountFields& fields);

// Changes the fields given. An account that does not exist is refused, never created.
// The answer carries the balance when the account has credit checking.
ProvisionResult ProvisionModifyAccount(std::string_view name, const AccountFields& fields);

// Deletes the record, its [Inbound SMS Routing] key, its directory under UsersDir and its list
// directory (each only as a real directory: a symbolic link is removed, never followed).
ProvisionResult ProvisionDeleteAccount(std::string_view name);

// The balance of an account with credit checking; an error for one without.
ProvisionResult ProvisionCreditCheck(std::string_view name);

// [SDKLink]: `phoneNumber` = `address` ":" `port` (Add, Modify), or the key removed (Delete).
// The number must be a telephone number (an optional "+" and 3 to 20 digits), the address a
// dotted IPv4 address or a host name, the port 1 to 65535.
ProvisionResult RegisterSdkLink(std::string_view phoneNumber, std::string_view address,
                                unsigned port);
ProvisionResult RemoveSdkLink(std::string_view phoneNumber);
bool IsValidSdkLinkNumber(std::string_view number);
bool IsValidLinkHost(std::string_view host);

}  // namespace msgrelay::admin
