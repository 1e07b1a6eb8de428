// MMS message ids: the gateway's own id of an MMS message paired with the id a remote MMSC
// gave it, so a delivery report or reply naming either id finds the other.
#include <mutex>

#include "dbbridge/dbbridge.h"
#include "dbbridge/stores.h"
#include "dbbridge/text_rules.h"
#include "sqlitekit/database.h"

namespace msgrelay::dbbridge {

using sqlitekit::Statement;

namespace {

const StoreLayout kMmsIdStore = {
    "MMSIDS.DB",
    StoreDirectory::kMessageIdTracking,
    0640,
    "CREATE TABLE IF NOT EXISTS mms_ids("
    " local_id TEXT NOT NULL UNIQUE,"
    " remote_id TEXT NOT NULL UNIQUE,"
    " created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS mms_ids_created ON mms_ids(created)",
    {"DELETE FROM mms_ids WHERE created < ?1", nullptr},
};

std::optional<std::string_view> IdText(const char* id) {
    return CheckedText(id, DBBRIDGE_ID_SIZE - 1);
}

int AddPair(const char* localId, const char* remoteId) {
    const auto local = IdText(localId);
    const auto remote = IdText(remoteId);
    if (!local || !remote) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    // REPLACE drops every pair that held either id before the new pair goes in.
    Statement add(AcquireStore(kMmsIdStore),
                  "INSERT OR REPLACE INTO mms_ids(local_id, remote_id, created)"
                  " VALUES(?1, ?2, ?3)");
    add.Bind(1, *local).Bind(2, *remote).Bind(3, UnixNow());
    return add.Run() ? 1 : 0;
}

int FindPartner(const char* sql, const char* id, char* out, unsigned size) {
    const auto key = IdText(id);
    CopyOut("", out, size);
    if (!key) {
        return 0;
    }
    std::lock_guard lock(StoreMutex());
    Statement find(AcquireStore(kMmsIdStore), sql);
    find.Bind(1, *key);
    return find.Step() == SQLITE_ROW && CopyOut(find.Text(0), out, size) ? 1 : 0;
}

}  // namespace
}  // namespace msgrelay::dbbridge

using msgrelay::dbbridge::AddPair;
using msgrelay::dbbridge::FindPartner;

extern "C" {

int sqlMMSLocalIDAdd(const char* localId, const char* remoteId) {
    return AddPair(localId, remoteId);
}

int sqlMMSLocalIDGet(const char* localId, char* remoteId, unsigned size) {
    return FindPartner("SELECT remote_id FROM mms_ids WHERE local_id = ?1", localId, remoteId,
                       size);
}

int sqlMMSRemoteIDAdd(const char* remoteId, const char* localId) {
    return AddPair(localId, remoteId);
}

int sqlMMSRemoteIDGet(const char* remoteId, char* localId, unsigned size) {
    return FindPartner("SELECT local_id FROM mms_ids WHERE remote_id = ?1", remoteId, localId,
                       size);
}

}  // extern "C"
