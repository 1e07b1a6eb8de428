// The account store, open for as long as the object lives:
//
//     const accounts::UserFile users(SMS_USERFILE_READ);
//     if (users.Ok()) { SMSFindUserRecord(users.Get(), name, &record); }
#pragma once

#include "acctstore/acctstore.h"

namespace msgrelay::accounts {

class UserFile {
public:
    explicit UserFile(int access) { ok_ = SMSOpenUserFile(&handle_, access) != 0; }
    ~UserFile() {
        if (ok_) {
            SMSCloseUserFile(handle_);
        }
    }
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    bool Ok() const { return ok_; }
    SmsUserFile* Get() const { return handle_; }

private:
    SmsUserFile* handle_ = nullptr;
    bool ok_ = false;
};

}  // namespace msgrelay::accounts
