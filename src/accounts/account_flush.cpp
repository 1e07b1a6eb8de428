#include "accounts/account_flush.h"

#include <mutex>

#include "accounts/credit_amounts.h"
#include "accounts/user_cache.h"
#include "core/lifecycle.h"

namespace msgrelay::accounts {

// An entry whose lock is taken is in use: it is passed over until the next pass. Its user may be
// waiting for a file another gateway holds, and that gateway may in turn be waiting for a file
// this pass would release further down the list; waiting here would leave both stuck until
// their file waits ran out, losing both charges.
void FlushUserQuotaFiles() {
    ForEachUserCacheEntry([](UserCacheEntry& entry) {
        const std::unique_lock lock(entry.quotaLock, std::try_to_lock);
        if (!lock.owns_lock()) {
            return;
        }
        if (entry.quotaFile.Dirty()) {
            entry.quotaFile.FlushPass(EncodeCounterBlock(entry.dayCounters));
        } else {
            entry.quotaFile.FlushPass({});
        }
    });
}

void FlushUserCreditFiles() {
    ForEachUserCacheEntry([](UserCacheEntry& entry) {
        const std::unique_lock lock(entry.creditLock, std::try_to_lock);
        if (!lock.owns_lock()) {
            return;
        }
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
