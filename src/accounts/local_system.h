// "localsystem": the reserved account of the messages the gateway makes itself, and of local
// programs that act for the gateway (they log in to the web server from a loopback address with
// [SMSGW] LocalSystemPassword). It passes every account gate: no quota, no credits, no queue
// limit, no accounting service, and it may inject receipts. The password is built in when the
// key is absent, so every local process knows it until the operator sets one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgrelay::accounts {

inline constexpr std::string_view kLocalSystemAccount = "localsystem";
inline constexpr std::string_view kBuiltInLocalSystemPassword = "ZQXW";

// The warning to give while LocalSystemPassword (`configured`: its value, nullopt when the key
// is absent) leaves the built-in password in force; "" when an own password is set, or the key
// is present and empty (no localsystem login at all).
std::string LocalSystemPasswordWarning(const std::optional<std::string>& configured);

}  // namespace msgrelay::accounts
