// The credit gate: a prepaid balance per account in milli-credits, kept in the account's
// SMS.CTR, whose presence is what switches credit checking on for the account.
//
// With a cache entry for the account, the file stays open and the balance is changed in
// memory; the flush thread writes it. Without one, the file is opened for the call alone. The
// gate fails open: an account without the file, or whose file cannot be opened within its wait,
// reads as one thousand credits and is never refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgrelay::accounts {

// The balance reported for accounts without credit checking: one thousand credits.
inline constexpr int64_t kUncheckedBalance = 1000000;

enum class CreditMode {
    kCheck = 1,           // report what the balance would be; change nothing
    kDebit = 2,           // always debit (a balance never goes below 0)
    kDebitIfCovered = 3,  // debit only when the balance covers the amount
};

// Debits `amount` milli-credits (a negative amount credits the account) as `mode` says, and
// returns the balance less the amount, unclamped: a negative result tells the caller the
// balance did not cover it. A negative stored balance counts as 0. When the result is negative
// and `errorText` is given, it says the credit limit was exceeded and the account alert is
// raised. "localsystem" and accounts without credit checking get kUncheckedBalance.
int64_t AdjustUserCreditBalance(std::string_view account, std::string* errorText, int64_t amount,
                                CreditMode mode);

// True when the account has credit checking: its cache entry holds SMS.CTR open, or the file
// exists.
bool UserCreditBalanceEnabled(std::string_view account);

// Switches credit checking on: creates an empty SMS.CTR (a balance of 0) unless it exists.
// False when it could not be created.
bool EnableUserCreditBalance(std::string_view account);

// Switches credit checking off: forgets the cached balance and deletes SMS.CTR. The balance is
// gone; switching on again starts from 0.
void DisableUserCreditBalance(std::string_view account);

}  // namespace msgrelay::accounts
