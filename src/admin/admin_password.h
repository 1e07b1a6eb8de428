// The administrator's passwords as SMSGW.INI keeps them: the accounts' salted PBKDF2 form
// (acctstore), made from the password with its letters folded to lower case, because
// administrator logins compare passwords without regard to case. Nothing can turn a stored
// value back into the password; a value that is not a stored form (a clear password typed into
// the file) matches nothing. Header-only so that the command line, which writes the hash, and the
// web administration, which checks it, share it without linking each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "acctstore/acctstore.h"

namespace msgrelay::admin {

// The stored form of `password`, with a fresh salt; nullopt when no salt could be had.
inline std::optional<std::string> HashAdminPassword(std::string_view password) {
    char stored[ACCT_PASSWORD_HASH_SIZE];
    if (AcctHashPassword(std::string(password).c_str(), 1, stored, sizeof stored) <= 0) {
        return std::nullopt;
    }
    return std::string(stored);
}

// `presented` matches `stored`, compared in constant time; an empty or malformed stored value
// matches nothing.
inline bool CheckAdminPassword(const std::string& stored, const std::string& presented) {
    return !stored.empty() && AcctCheckPassword(stored.c_str(), presented.c_str(), 1) != 0;
}

inline bool IsAdminPasswordHash(const std::string& stored) {
    return AcctIsPasswordHash(stored.c_str()) != 0;
}

}  // namespace msgrelay::admin
