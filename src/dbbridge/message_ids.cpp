// Message identifiers live in acctstore's daily databases; dbbridge only forwards, so the two
// libraries can never disagree about a submission.
#include <mutex>

#include "dbbridge/dbbridge.h"
#include "dbbridge/stores.h"

using msgrelay::dbbridge::CloseAllStores;
using msgrelay::dbbridge::StoreMutex;

extern "C" {

int sqlSMSCMessageIdAdd(const char* route, const char* smscId, const char* gatewayId,
                        const char* account, const char* sender, const char* recipient) {
    return SMSCMessageIdAdd(route, smscId, gatewayId, account, sender, recipient);
}

int sqlSMSCMessageIdGet2(const char* routeOrType, const char* smscId, SmsMessageIdRecord* out) {
    return SMSCMessageIdGet2(routeOrType, smscId, out);
}

int sqlSMSCMessageIdGetQuick(const char* route, const char* smscId, SmsMessageIdRecord* out) {
    return SMSCMessageIdGetQuick(route, smscId, out);
}

int sqlSMSCMessageIdAddBegin(void) {
    return 1;
}

int sqlSMSCMessageIdAddEnd(void) {
    return 1;
}

void sqlSMSCMessageIdYield(void) {}

void sqlSMSCMessageIdCloseAll(void) {
    {
        std::lock_guard lock(StoreMutex());
        CloseAllStores();
    }
    SMSCMessageIdCloseAll();
}

}  // extern "C"
