/*
 * Walks every account record in the acctstore user file and writes each account's receive marker
 * from its receiveMessages field, logging any marker that cannot be written.
 */
#include "app/user_flags.h"

#include "accounts/receive_flag.h"
#include "acctstore/acctstore.h"
#include "core/debug_log.h"

namespace msgrelay::app {

void SyncReceiveFlags() {
    SmsUserFile* users = nullptr;
    // When the user file cannot be opened, no marker is touched and nothing is logged.
    if (SMSOpenUserFile(&users, SMS_USERFILE_READ) == 0) {
        return;
    }
    SmsUserRecord record{};
    // Records are read by index from 0 until SMSGetUserRecord returns 0.
    for (unsigned index = 0; SMSGetUserRecord(users, index, &record) != 0; ++index) {
        if (!accounts::WriteReceiveFlag(record.name, record.receiveMessages != 0)) {
            DebugLogF("main", "Receive marker of account %s cannot be written", record.name);
        }
    }
    SMSCloseUserFile(users);
}

}  // namespace msgrelay::app
