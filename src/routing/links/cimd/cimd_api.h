// The CIMD library's calls as the route threads use them: one table of typed entry points, bound
// by name from libtellink.so at start-up and handed to routing. Without tellink every pointer is
// null and CIMD routes report "CIMD Failure -- Support DLL TELLINK.DLL did not initialize".
#pragma once

#include "tellink/tellink.h"

namespace msgrelay::routing {

struct CimdApi {
    decltype(&CIMDConnect) connect = nullptr;
    decltype(&CIMDBind) bind = nullptr;
    decltype(&CIMDSubmitMessage) submit = nullptr;
    decltype(&CIMDEnquireLink) enquireLink = nullptr;
    decltype(&CIMDYield) yield = nullptr;
    decltype(&CIMDCheckLinkStatus) checkLinkStatus = nullptr;
    decltype(&CIMDErrorText) errorText = nullptr;
    decltype(&CIMDSetReceiveMessageCallbackEx) setReceiveCallback = nullptr;

    bool Loaded() const {
        return connect && bind && submit && enquireLink && yield && checkLinkStatus && errorText &&
               setReceiveCallback;
    }
};

// Installs the table (start-up, before the route threads start; tests install their own).
void SetCimdApi(const CimdApi& api);
// The installed table; all null until SetCimdApi.
const CimdApi& GetCimdApi();

}  // namespace msgrelay::routing
