/*
 * Counts each account's messages per day in a yearly quota file and refuses a submission that
 * would pass the day's or the month's limit. UseQuota is the shared path of CheckUserQuota and
 * RecordUserQuota. It skips "localsystem" and everything when DisableUserQuota is set, works out
 * the limits, and then calls JudgeCached or JudgeUncached. JudgeCached keeps the counters in the
 * cache entry under quotaLock and marks them dirty; JudgeUncached claims the file and writes it
 * within the call. AccountQuotaLimits reuses an entry's record limits for kRecordLimitsReuseMs
 * before reading the account store again. A file that cannot be had lets the message through.
 */
#include "accounts/user_quota.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>

#include "accounts/account_alert.h"
#include "accounts/account_files.h"
#include "accounts/user_cache.h"
#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/clock.h"

namespace msgrelay::accounts {
namespace {

// The counters of an open quota file; a short file reads as zeros past its end. Nullopt when
// the read fails: counting on zeros then would overwrite the real counts.
std::optional<CounterBlock> ReadCounters(int fd) {
    CounterBlockBytes bytes{};
    const long read = ReadAccountFile(fd, bytes.data(), bytes.size());
    if (read < 0) {
        return std::nullopt;
    }
    return DecodeCounterBlock(bytes.data(), static_cast<size_t>(read));
}

void WriteCounters(const platform::FileClaim& file, const CounterBlock& counters) {
    const CounterBlockBytes bytes = EncodeCounterBlock(counters);
    if (!WriteAccountFile(file.Fd(), bytes.data(), bytes.size())) {
        DebugLogF("CheckUserQuota", "Error %d writing %s", errno, file.Path().c_str());
    }
}

// What a call does with the count.
enum class QuotaUse {
    kCheckOnly,      // judge only
    kCountIfWithin,  // judge, and count it when it passes
    kCountAlways,    // count it whatever the verdict (messages already queued)
};

// kCountIfWithin with kDayExceeded adds nothing, while kCountAlways adds even a refused count,
// because those messages are already queued.
bool Counts(QuotaUse use, QuotaVerdict verdict) {
    return use == QuotaUse::kCountAlways ||
           (use == QuotaUse::kCountIfWithin && verdict == QuotaVerdict::kPass);
}

std::optional<QuotaVerdict> JudgeCached(UserCacheEntry& entry, const std::string& path,
                                        uint32_t count, QuotaUse use, const SmsDateTime& today,
                                        const QuotaLimits& limits) {
    std::lock_guard lock(entry.quotaLock);
    // If the new file cannot be claimed or read, the entry is left holding no file and the message
    // passes; the next call tries again.
    if (!entry.quotaFile.Holds(path)) {
        // A new year (or a moved UsersDir): the old year's counts go to their own file first.
        entry.quotaFile.WriteIfDirty(EncodeCounterBlock(entry.dayCounters));
        entry.quotaFile.Close();
        platform::FileClaim claim = HoldAccountFile(path, true, kQuotaFileWaitMs);
        const auto counters = claim.Valid() ? ReadCounters(claim.Fd()) : std::nullopt;
        if (!counters) {
            return std::nullopt;
        }
        entry.dayCounters = *counters;
        entry.quotaFile.Adopt(std::move(claim));
    }
    // The verdict is taken on the counts before this call's messages are added.
    const QuotaVerdict verdict = JudgeQuota(entry.dayCounters, today, count, limits);
    if (Counts(use, verdict)) {
        entry.dayCounters.Add(DayOfYear(today) - 1, count);
        entry.quotaFile.MarkDirty();
    }
    return verdict;
}

std::optional<QuotaVerdict> JudgeUncached(const std::string& path, uint32_t count, QuotaUse use,
                                          const SmsDateTime& today, const QuotaLimits& limits) {
    // A check-only call reads without a claim and never writes.
    if (use == QuotaUse::kCheckOnly) {
        const platform::UniqueFd fd = OpenAccountFileForReading(path, true);
        const auto counters = fd.Valid() ? ReadCounters(fd.Get()) : std::nullopt;
        if (!counters) {
            return std::nullopt;
        }
        return JudgeQuota(*counters, today, count, limits);
    }
    // The claim spans the read, the add and the write, so the counts written back are the ones
    // that were judged.
    const platform::FileClaim claim = HoldAccountFile(path, true, kQuotaFileWaitMs);
    auto counters = claim.Valid() ? ReadCounters(claim.Fd()) : std::nullopt;
    if (!counters) {
        return std::nullopt;
    }
    const QuotaVerdict verdict = JudgeQuota(*counters, today, count, limits);
    if (Counts(use, verdict)) {
        counters->Add(DayOfYear(today) - 1, count);
        WriteCounters(claim, *counters);
    }
    return verdict;
}

std::string RefusalText(std::string_view account, QuotaVerdict verdict, const QuotaLimits& limits) {
    const bool day = verdict == QuotaVerdict::kDayExceeded;
    // A long account name is cut short by snprintf so the text fits the 300 bytes.
    char text[300];
    snprintf(text, sizeof text,
             "Account %.*s:  message quota exceeded.  Account can send no more than %u messages "
             "per %s.",
             static_cast<int>(account.size()), account.data(),
             day ? limits.perDay : limits.perMonth, day ? "day" : "month");
    return text;
}

// The account record's own limits; 0 (the default applies) when it has none or cannot be read.
struct RecordLimits {
    int perDay = 0;
    int perMonth = 0;
};

RecordLimits ReadRecordLimits(std::string_view account) {
    SmsUserRecord record{};
    SmsUserFile* users = nullptr;
    // A store that cannot be opened gives zeros, so the defaults apply.
    if (SMSOpenUserFile(&users, SMS_USERFILE_READ) == 0) {
        return {};
    }
    const std::string name(account);
    const bool found = SMSFindUserRecord(users, name.c_str(), &record) != 0;
    SMSCloseUserFile(users);
    // An account without a record also gets zeros, so the defaults apply.
    return found ? RecordLimits{record.msgLimitPerDay, record.msgLimitPerMonth} : RecordLimits{};
}

// The quota gate's work for every entry point. Nullopt when it does not apply or its file
// cannot be had.
std::optional<QuotaVerdict> UseQuota(std::string_view account, uint32_t count, QuotaUse use,
                                     const SmsDateTime& today, QuotaLimits* limitsUsed) {
    if (IsLocalSystemAccount(account) || Settings()->disableUserQuota) {
        return std::nullopt;
    }
    const auto path = QuotaFilePath(account, today.year);
    if (!path) {
        return std::nullopt;
    }
    // Recording does not judge against real limits: the default QuotaLimits are unlimited, so the
    // account store is not read, and Counts still adds the messages.
    const QuotaLimits limits =
        use == QuotaUse::kCountAlways ? QuotaLimits{} : AccountQuotaLimits(account);
    *limitsUsed = limits;
    UserCacheEntry* entry = FindUserCacheEntry(account);
    return entry != nullptr ? JudgeCached(*entry, *path, count, use, today, limits)
                            : JudgeUncached(*path, count, use, today, limits);
}

}  // namespace

QuotaLimits AccountQuotaLimits(std::string_view account) {
    const auto settings = Settings();
    const long perDay = settings->defaultMsgLimitPerDay;
    const long perMonth = settings->defaultMsgLimitPerMonth;
    // With either default unlimited, the account's own limits are never consulted, so the record
    // is not read at all.
    if (!BothDefaultsLimit(perDay, perMonth)) {
        return ApplyAccountLimits(perDay, perMonth, 0, 0);
    }
    UserCacheEntry* entry = FindUserCacheEntry(account);
    const uint64_t now = platform::MonotonicMs();
    if (entry != nullptr) {
        std::lock_guard lock(entry->quotaLock);
        // A value of 0 means never read. A read taken at 5000 ms is reused while now minus 5000
        // stays below kRecordLimitsReuseMs.
        if (entry->recordLimitsReadAtMs != 0 &&
            now - entry->recordLimitsReadAtMs < kRecordLimitsReuseMs) {
            return ApplyAccountLimits(perDay, perMonth, entry->recordLimitPerDay,
                                      entry->recordLimitPerMonth);
        }
    }
    // The record is read outside quotaLock so the store lookup does not stall quota checks on the
    // entry; two threads may both read it and store the same values.
    const RecordLimits own = ReadRecordLimits(account);
    if (entry != nullptr) {
        std::lock_guard lock(entry->quotaLock);
        entry->recordLimitPerDay = own.perDay;
        entry->recordLimitPerMonth = own.perMonth;
        // Storing at least 1 keeps a read at monotonic time 0 from looking like never read.
        entry->recordLimitsReadAtMs = std::max<uint64_t>(now, 1);
    }
    return ApplyAccountLimits(perDay, perMonth, own.perDay, own.perMonth);
}

bool CheckUserQuota(std::string_view account, std::string* errorText, uint32_t count,
                    bool checkOnly, const SmsDateTime& today) {
    QuotaLimits limits;
    const std::optional<QuotaVerdict> verdict =
        UseQuota(account, count, checkOnly ? QuotaUse::kCheckOnly : QuotaUse::kCountIfWithin, today,
                 &limits);
    // Both a quota that does not apply and an unreadable file pass.
    if (!verdict || *verdict == QuotaVerdict::kPass) {
        return true;
    }
    const std::string text = RefusalText(account, *verdict, limits);
    if (errorText != nullptr) {
        *errorText = text;
    }
    // The alert is raised even without errorText.
    RaiseAccountAlert(account, text);
    return false;
}

void RecordUserQuota(std::string_view account, uint32_t count, const SmsDateTime& today) {
    QuotaLimits unused;
    // The verdict is ignored; only the counting matters here.
    UseQuota(account, count, QuotaUse::kCountAlways, today, &unused);
}

void RecordUserQuota(std::string_view account, uint32_t count) {
    // LocalNow supplies today's local date for the day slot and the year's file.
    RecordUserQuota(account, count, LocalNow());
}

bool CheckUserQuota(std::string_view account, std::string* errorText, uint32_t count,
                    bool checkOnly) {
    // LocalNow supplies today's local date for the day slot and the year's file.
    return CheckUserQuota(account, errorText, count, checkOnly, LocalNow());
}

}  // namespace msgrelay::accounts
