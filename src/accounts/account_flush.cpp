#include "accounts/account_flush.h"

#include <mutex>

#include "accounts/credit_amounts.h"
#include "accounts/user_cache.h"
#include "core/lifecycle.h"

namespace msgrelay::accounts {

void FlushUserQuotaFiles() {
    ForEachUserCacheEntry([](UserCacheEntry& entry) {
        std::lock_guard lock(entry.quotaLock);
        if (entry.quotaFile.Dirty()) {
            entry.quotaFile.FlushPass(EncodeCounterBlock(entry.dayCounters));
        } else {
            entry.quotaFile.FlushPass({});
        }
    });
}

void FlushUserCreditFiles() {
    ForEachUserCacheEntry([](UserCacheEntry& entry) {
        std::lock_guard lock(entry.creditLock);
        entry.creditFile.FlushPass(EncodeCreditFile(entry.creditBalance));
    });
}

void ThreadFlushCounters() {
    do {
        FlushUserQuotaFiles();
        FlushUserCreditFiles();
    } while (!WaitForShutdown(kFlushIntervalMs));
}

}  // namespace msgrelay::accounts
