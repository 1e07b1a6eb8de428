#include "app/user_flags.h"

#include <fcntl.h>
#include <unistd.h>

#include "acctstore/acctstore.h"
#include "core/debug_log.h"
#include "core/directories.h"
#include "platform/files.h"

namespace msgrelay::app {

void SyncReceiveFlags() {
    SmsUserFile* users = nullptr;
    if (SMSOpenUserFile(&users, SMS_USERFILE_READ) == 0) {
        return;
    }
    SmsUserRecord record{};
    for (unsigned index = 0; SMSGetUserRecord(users, index, &record) != 0; ++index) {
        const auto directory = UserDirectory(record.name);
        if (!directory) {
            DebugLogF("main", "Account name not usable as a directory: %s", record.name);
            continue;
        }
        const std::string flag = *directory + "RECV.FLG";
        if (record.receiveMessages != 0) {
            if (!platform::PathExists(flag) && CreateDirectoryTree(flag)) {
                platform::UniqueFd fd(
                    open(flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, platform::kFileMode));
            }
        } else {
            unlink(flag.c_str());
        }
    }
    SMSCloseUserFile(users);
}

}  // namespace msgrelay::app
