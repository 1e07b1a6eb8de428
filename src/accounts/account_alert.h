// The account alert: raised when the quota or credit gate refuses an account, at most once per
// account and local day (the marker QUOTA.ERR in the account's directory), as a warning.
#pragma once

#include <ctime>
#include <string_view>

namespace msgrelay::accounts {

// Raises `text` for `account` unless it was raised for the account today. True when raised.
bool RaiseAccountAlert(std::string_view account, std::string_view text,
                       std::time_t now = std::time(nullptr));

}  // namespace msgrelay::accounts
