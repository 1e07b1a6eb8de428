// The UCP library's calls as the route threads use them: one table of typed entry points, bound
// by name from libemilink.so at start-up and handed to routing. Without emilink every pointer is
// null and UCP routes report "UCP Failure -- Support DLL EMILINK.DLL did not initialize".
#pragma once

#include "emilink/emilink.h"

namespace msgrelay::routing {

struct UcpApi {
    decltype(&UCPConnect) connect = nullptr;
    decltype(&UCPBind) bind = nullptr;
    decltype(&UCPSubmitMessage) submit = nullptr;
    decltype(&UCPEnquireLink) enquireLink = nullptr;
    decltype(&UCPYield) yield = nullptr;
    decltype(&UCPCheckLinkStatus) checkLinkStatus = nullptr;
    decltype(&UCPErrorText) errorText = nullptr;
    decltype(&UCPSetReceiveMessageCallback) setReceiveCallback = nullptr;

    bool Loaded() const {
        return connect && bind && submit && enquireLink && yield && checkLinkStatus && errorText &&
               setReceiveCallback;
    }
};

// Installs the table (start-up, before the route threads start; tests install their own).
void SetUcpApi(const UcpApi& api);
// The installed table; all null until SetUcpApi.
const UcpApi& GetUcpApi();

}  // namespace msgrelay::routing
