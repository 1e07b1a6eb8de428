// Tracking tables of inbound long messages and of messages sent on from e-mail, kept together
// in SMSTRACK.DB beside the message-id databases and dropped after the same retention period.
#include <mutex>

#include "dbbridge/dbbridge.h"
#include "dbbridge/stores.h"
#include "dbbridge/text_rules.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

using sqlitekit::Statement;

namespace {

// Both tables live in one file. The two DELETE statements remove entries whose creation time lies
// before the retention cutoff that AcquireStore binds as parameter 1 when it prunes.
const StoreLayout kSmsTrackStore = {
    "SMSTRACK.DB",
    StoreDirectory::kMessageIdTracking,
    0640,
    "CREATE TABLE IF NOT EXISTS sar_ids("
    " sender TEXT NOT NULL,"
    " reference INTEGER NOT NULL,"
    " long_id TEXT NOT NULL,"
    " created INTEGER NOT NULL,"
    " PRIMARY KEY(sender, reference));"
    "CREATE INDEX IF NOT EXISTS sar_ids_created ON sar_ids(created);"
    "CREATE TABLE IF NOT EXISTS email_track("
    " message_id TEXT PRIMARY KEY NOT NULL,"
    " track_text TEXT NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS email_track_created ON email_track(created)",
    {"DELETE FROM sar_ids WHERE created < ?1", "DELETE FROM email_track WHERE created < ?1"},
};

// Ids longer than DBBRIDGE_ID_SIZE - 1 are refused rather than cut, as are null, empty and
// control-character ids, so a lookup never matches on a shortened key.
std::optional<std::string_view> IdText(const char* id) {
    return CheckedText(id, DBBRIDGE_ID_SIZE - 1);
}

}  // namespace
}  // namespace msgrelay::dbbridge

using namespace msgrelay::dbbridge;

extern "C" {

// INSERT OR REPLACE keys on (sender, reference): a second add for the same pair overwrites long_id
// and refreshes created, which restarts that entry's retention period.
int sqlSARIDAdd(const char* sender, unsigned reference, const char* longMessageId) {
    const auto from = IdText(sender);
    const auto id = IdText(longMessageId);
    if (!from || !id) {
        return 0;
    }
    // The lock is taken before the statement is built, so the statement is destroyed first and is
    // finalized while the lock is still held.
    std::lock_guard lock(StoreMutex());
    Statement add(AcquireStore(kSmsTrackStore),
                  "INSERT OR REPLACE INTO sar_ids(sender, reference, long_id, created)"
                  " VALUES(?1, ?2, ?3, ?4)");
    // `reference` is widened to int64_t, so every unsigned value is stored as a non-negative
    // integer, and the lookup in sqlSARIDGet binds it the same way.
    add.Bind(1, *from).Bind(2, int64_t{reference}).Bind(3, *id).Bind(4, UnixNow());
    return add.Run() ? 1 : 0;
}

int sqlSARIDGet(const char* sender, unsigned reference, char* longMessageId, unsigned size) {
    const auto from = IdText(sender);
    // Clearing the output first means every early return leaves "" behind, given a non-null buffer
    // with room.
    CopyOut("", longMessageId, size);
    if (!from) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement find(AcquireStore(kSmsTrackStore),
                   "SELECT long_id FROM sar_ids WHERE sender = ?1 AND reference = ?2");
    find.Bind(1, *from).Bind(2, int64_t{reference});
    return find.Step() == SQLITE_ROW && CopyOut(find.Text(0), longMessageId, size) ? 1 : 0;
}

// One tracking text per message id; a later add with the same id replaces the text and its
// creation time.
int sqlSMSEMailTrackAdd(const char* messageId, const char* trackText) {
    const auto id = IdText(messageId);
    // Track text may be up to DBBRIDGE_TRACK_TEXT_SIZE - 1 characters; longer, empty or
    // control-character text is refused, not truncated.
    const auto text = CheckedText(trackText, DBBRIDGE_TRACK_TEXT_SIZE - 1);
    if (!id || !text) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement add(AcquireStore(kSmsTrackStore),
                  "INSERT OR REPLACE INTO email_track(message_id, track_text, created)"
                  " VALUES(?1, ?2, ?3)");
    add.Bind(1, *id).Bind(2, *text).Bind(3, UnixNow());
    return add.Run() ? 1 : 0;
}

int sqlSMSEMailTrackGet(const char* messageId, char* trackText, unsigned size) {
    const auto id = IdText(messageId);
    CopyOut("", trackText, size);
    if (!id) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement find(AcquireStore(kSmsTrackStore),
                   "SELECT track_text FROM email_track WHERE message_id = ?1");
    // The result is 0 both when no entry exists and when the stored text does not fit `size`; in
    // each case the caller's buffer already holds "".
    find.Bind(1, *id);
    return find.Step() == SQLITE_ROW && CopyOut(find.Text(0), trackText, size) ? 1 : 0;
}

}  // extern "C"
