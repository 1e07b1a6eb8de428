/*
 * Keeps each account's prepaid credit balance and applies debits, credits and checks to it.
 * AdjustUserCreditBalance first decides whether credit checking applies at all. It then goes to
 * AdjustCached when the account already has a cache entry, which keeps SMS.CTR held in the entry
 * and changes the balance in memory, marked dirty. Otherwise it goes to AdjustUncached, which
 * holds the file only for the call and writes the new balance at once. Both read through
 * ReadBalance and report nullopt rather than guess, and the caller turns that into the unchecked
 * balance. Every use of an entry's creditFile and creditBalance happens under its creditLock.
 */
#include "accounts/user_credit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "accounts/account_alert.h"
#include "accounts/account_files.h"
#include "accounts/credit_amounts.h"
#include "accounts/user_cache.h"
#include "core/debug_log.h"

namespace msgrelay::accounts {
namespace {

// The balance of an open credit file. Nullopt when the read fails, so that a failed read is
// never taken for a balance of 0 and written back.
std::optional<int64_t> ReadBalance(int fd) {
    unsigned char bytes[kCreditFileBytes];
    // A short read is passed on with its real length, so DecodeCreditFile decides what the missing
    // bytes mean.
    const long read = ReadAccountFile(fd, bytes, sizeof bytes);
    if (read < 0) {
        return std::nullopt;
    }
    return DecodeCreditFile(bytes, static_cast<size_t>(read));
}

void WriteBalance(const platform::FileClaim& file, int64_t balance) {
    const auto bytes = EncodeCreditFile(balance);
    if (!WriteAccountFile(file.Fd(), bytes.data(), bytes.size())) {
        DebugLogF("AdjustUserCreditBalance", "Error %d writing %s", errno, file.Path().c_str());
    }
}

bool Debits(CreditMode mode, int64_t result) {
    // With a balance of 500 and an amount of 700, the result is -200: kDebit stores 0,
    // kDebitIfCovered leaves 500, and kCheck never changes anything.
    return mode == CreditMode::kDebit || (mode == CreditMode::kDebitIfCovered && result >= 0);
}

// The adjustment on the entry's cached balance. Nullopt when the file cannot be had.
std::optional<int64_t> AdjustCached(UserCacheEntry& entry, const std::string& path, int64_t amount,
                                    CreditMode mode) {
    std::lock_guard lock(entry.creditLock);
    // When the entry holds no file or a different path, any dirty balance goes to the old file
    // before the new one is claimed and read. If that read fails, the entry is left holding
    // nothing, and the next call tries again.
    if (!entry.creditFile.Holds(path)) {
        entry.creditFile.WriteIfDirty(EncodeCreditFile(entry.creditBalance));
        entry.creditFile.Close();
        platform::FileClaim claim = HoldAccountFile(path, false, kCreditFileWaitMs);
        const auto balance = claim.Valid() ? ReadBalance(claim.Fd()) : std::nullopt;
        if (!balance) {
            return std::nullopt;
        }
        entry.creditBalance = *balance;
        entry.creditFile.Adopt(std::move(claim));
    }
    // A negative cached balance counts as 0 before the amount is subtracted.
    const int64_t result = SubtractCredits(std::max<int64_t>(entry.creditBalance, 0), amount);
    if (Debits(mode, result)) {
        // Only the stored balance is clamped at 0; the unclamped result is still returned so the
        // caller sees the shortfall.
        entry.creditBalance = std::max<int64_t>(result, 0);
        entry.creditFile.MarkDirty();
    }
    return result;
}

std::optional<int64_t> AdjustUncached(const std::string& path, int64_t amount, CreditMode mode) {
    if (mode == CreditMode::kCheck) {
        // A check only reads, so the file is opened without a claim and nothing is written.
        const platform::UniqueFd fd = OpenAccountFileForReading(path, false);
        const auto balance = fd.Valid() ? ReadBalance(fd.Get()) : std::nullopt;
        if (!balance) {
            return std::nullopt;
        }
        return SubtractCredits(*balance, amount);
    }
    // The claim is kept from the read through to the write, so the new balance goes to the same
    // file it was read from.
    const platform::FileClaim claim = HoldAccountFile(path, false, kCreditFileWaitMs);
    const auto balance = claim.Valid() ? ReadBalance(claim.Fd()) : std::nullopt;
    if (!balance) {
        return std::nullopt;
    }
    const int64_t result = SubtractCredits(*balance, amount);
    if (Debits(mode, result)) {
        WriteBalance(claim, std::max<int64_t>(result, 0));
    }
    return result;
}

}  // namespace

int64_t AdjustUserCreditBalance(std::string_view account, std::string* errorText, int64_t amount,
                                CreditMode mode) {
    // "localsystem" and accounts without SMS.CTR skip all file work and get the
    // one-thousand-credit value.
    if (IsLocalSystemAccount(account) || !UserCreditBalanceEnabled(account)) {
        return kUncheckedBalance;
    }
    const auto path = CreditFilePath(account);
    if (!path) {
        return kUncheckedBalance;
    }
    // Only an entry that already exists is used; this path neither creates one nor takes a
    // reference.
    UserCacheEntry* entry = FindUserCacheEntry(account);
    const std::optional<int64_t> result = entry != nullptr
                                              ? AdjustCached(*entry, *path, amount, mode)
                                              : AdjustUncached(*path, amount, mode);
    // An unreadable or unclaimable file fails open as if credit checking were off.
    if (!result) {
        return kUncheckedBalance;
    }
    // The message and the alert come only with errorText, so a caller passing null learns of the
    // shortfall from the negative result alone.
    if (*result < 0 && errorText != nullptr) {
        *errorText = "Account " + std::string(account) + ":  credit limit exceeded.";
        RaiseAccountAlert(account, *errorText);
    }
    return *result;
}

bool UserCreditBalanceEnabled(std::string_view account) {
    const auto path = CreditFilePath(account);
    if (!path) {
        return false;
    }
    // A held file answers without touching the disk.
    if (UserCacheEntry* entry = FindUserCacheEntry(account)) {
        std::lock_guard lock(entry->creditLock);
        if (entry->creditFile.Holds(*path)) {
            return true;
        }
    }
    return platform::PathExists(*path);
}

bool EnableUserCreditBalance(std::string_view account) {
    const auto path = CreditFilePath(account);
    // The descriptor is closed as soon as the temporary goes out of scope; only the file it leaves
    // behind matters.
    return path && OpenAccountFileForReading(*path, true).Valid();
}

void DisableUserCreditBalance(std::string_view account) {
    const auto path = CreditFilePath(account);
    if (!path) {
        return;
    }
    if (UserCacheEntry* entry = FindUserCacheEntry(account)) {
        std::lock_guard lock(entry->creditLock);
        // Closing the held file first means the entry no longer Holds the path, so a later
        // adjustment rereads from disk instead of using the old cached balance.
        entry->creditFile.Close();
    }
    ::unlink(path->c_str());
}

}  // namespace msgrelay::accounts
