#include "servers/smpp/login_check.h"

#include <cstring>

#include "accounts/account_admin.h"
#include "accounts/user_file.h"
#include "acctstore/acctstore.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::smppsrv {

using accounts::UserFile;

AccountCheck CheckSmppAccount(const std::string& name, const std::string& password,
                              const std::string& clientIp, SmppAccountProfile* profile) {
    if (!accounts::IsValidAccountName(name)) {
        return AccountCheck::kNoAccount;
    }
    SmsUserRecord record{};
    {
        const UserFile users(SMS_USERFILE_READ);
        if (!users.Ok()) {
            return AccountCheck::kStoreUnavailable;
        }
        if (SMSFindUserRecord(users.Get(), name.c_str(), &record) == 0) {
            return AccountCheck::kNoAccount;
        }
    }
    if (record.smppLogin == 0) {
        return AccountCheck::kNoSmpp;
    }
    if (SMSCheckUserPassword(&record, password.c_str()) == 0) {
        return AccountCheck::kBadPassword;
    }
    if (record.restrictedIPs[0] != '\0' &&
        !servers::MatchAddressList(record.restrictedIPs, clientIp)) {
        return AccountCheck::kAddress;
    }
    if (profile != nullptr) {
        profile->name = record.name;
        profile->forcedSenders = record.forcedSenders;
        profile->throughput = std::string(record.throttleSpeed, strnlen(record.throttleSpeed, sizeof record.throttleSpeed));
    }
    return AccountCheck::kOk;
}

const char* TerminationText(AccountCheck check) {
    switch (check) {
        case AccountCheck::kOk:
            return "";
        case AccountCheck::kNoAccount:
            return "Connection terminated - user account deleted";
        case AccountCheck::kNoSmpp:
            return "Connection terminated - SMPP access is not enabled for account";
        case AccountCheck::kBadPassword:
            return "Connection terminated - account password is no longer valid";
        case AccountCheck::kAddress:
            return "Connection terminated - IP address restrictions have changed";
        case AccountCheck::kStoreUnavailable:
            return "";  // the store is out of reach for a moment: the connection stays
    }
    return "";
}

const char* RefusalText(AccountCheck check) {
    switch (check) {
        case AccountCheck::kOk:
            return "";
        case AccountCheck::kNoAccount:
            return "SMPP login rejected, no such account";
        case AccountCheck::kNoSmpp:
            return "SMPP login rejected, SMPP access is not enabled for account";
        case AccountCheck::kBadPassword:
            return "SMPP login rejected, invalid password";
        case AccountCheck::kAddress:
            return "SMPP login rejected, IP address not allowed for account";
        case AccountCheck::kStoreUnavailable:
            return "SMPP login rejected, the account store cannot be opened";
    }
    return "";
}

}  // namespace msgrelay::smppsrv
