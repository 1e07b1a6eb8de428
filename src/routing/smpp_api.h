// The SMPP library's calls as the route threads use them: one table of typed entry points,
// bound by name from libpdulink.so at start-up and handed to routing. Without pdulink every
// pointer is null and SMPP routes report "SMPP Failure -- Support DLL PDULINK.DLL did not
// initialize" on each connection attempt.
#pragma once

#include "smpp/pdulink.h"

namespace msgrelay::routing {

struct SmppApi {
    decltype(&SMPPConnect) connect = nullptr;
    decltype(&SMPPBind) bind = nullptr;
    decltype(&SMPPSubmitMessage) submit = nullptr;
    decltype(&SMPPSubmitMessageAsync) submitAsync = nullptr;  // optional export
    decltype(&SMPPEnquireLink) enquireLink = nullptr;
    decltype(&SMPPUnbind) unbind = nullptr;
    decltype(&SMPPYield) yield = nullptr;
    decltype(&SMPPErrorText) errorText = nullptr;
    decltype(&SMPPCheckLinkStatus) checkLinkStatus = nullptr;
    decltype(&SMPPSetReceiveMessageCallback) setReceiveCallback = nullptr;
    decltype(&SMPPReceiveFromAsyncQ) receiveFromAsyncQ = nullptr;

    // True when every required call is bound (submitAsync may be missing).
    bool Loaded() const {
        return connect && bind && submit && enquireLink && unbind && yield && errorText &&
               checkLinkStatus && setReceiveCallback && receiveFromAsyncQ;
    }
};

// Installs the table (start-up, before the route threads start; tests install their own).
void SetSmppApi(const SmppApi& api);
// The installed table; all null until SetSmppApi.
const SmppApi& GetSmppApi();

}  // namespace msgrelay::routing
