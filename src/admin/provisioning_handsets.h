// MMS handset accounts, as provisioning requests (Type MMS) keep them: "HANDSETS.DB", an SQLite
// database beside the SMS accounts' USERS.DB in the private data directory (mode 0600). One row
// per handset, keyed by its telephone number, with an alias name that is unique without regard
// to case, a salted password hash (acctstore's form; never the password), a full name and the
// two message limits. The MMS side reads nothing else of a handset yet.
//
// A number is an optional "+" and 3 to 20 digits; an alias follows the account name rules
// (accounts/account_admin.h). Results are those of provisioning_accounts.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/provisioning_accounts.h"

namespace msgrelay::admin {

struct HandsetFields {
    std::optional<std::string> alias;
    std::optional<std::string> password;
    std::optional<std::string> fullName;
    std::optional<int32_t> limitPerDay;
    std::optional<int32_t> limitPerMonth;
};

struct HandsetRecord {
    std::string number;
    std::string alias;
    std::string fullName;
    int32_t limitPerDay = 0;
    int32_t limitPerMonth = 0;
};

// Adds the handset. Refused when the number or the alias is taken, either is invalid, or no
// password is given.
ProvisionResult ProvisionAddHandset(std::string_view number, const HandsetFields& fields);
// Changes the fields given (a new alias replaces the old). A number not found is refused, never
// added.
ProvisionResult ProvisionModifyHandset(std::string_view number, const HandsetFields& fields);
ProvisionResult ProvisionDeleteHandset(std::string_view number);

std::optional<HandsetRecord> FindHandset(std::string_view number);
// Whether `password` is the handset's (without regard to case).
bool CheckHandsetPassword(std::string_view number, std::string_view password);

}  // namespace msgrelay::admin
