// The calls the SMPP server makes: pdulink's server-side exports, bound by name from
// libpdulink.so at start-up, and tlsshim's server calls for the TLS listener. Both tables are
// handed to StartSmppServer; tests bind them from the library directly.
#pragma once

#include "smpp/pdulink.h"

namespace msgrelay::smppsrv {

struct SmppServerApi {
    decltype(&SMPPServerWaitForLogin) waitForLogin = nullptr;
    decltype(&SMPPServerAcceptLogin) acceptLogin = nullptr;
    decltype(&SMPPServerRejectLogin) rejectLogin = nullptr;
    decltype(&SMPPServerYield) yield = nullptr;
    decltype(&SMPPServerEnquireLink) enquireLink = nullptr;
    decltype(&SMPPServerSubmitMessage) submit = nullptr;
    decltype(&SMPPServerSubmitMessageNew) submitNew = nullptr;  // optional: no window without it
    decltype(&SMPPCheckLinkStatus) checkLinkStatus = nullptr;
    decltype(&SMPPServerSetReceiveMessageCallback) setReceiveCallback = nullptr;
    decltype(&SMPPServerSetActivityCallback) setActivityCallback = nullptr;  // optional

    // Every required call is bound.
    bool Loaded() const {
        return waitForLogin && acceptLogin && rejectLogin && yield && enquireLink && submit &&
               checkLinkStatus && setReceiveCallback;
    }
};

// tlsshim's server side, as the TLS listener uses it.
struct SmppTlsCalls {
    SslSession* (*accept)(int socket, char* errorText, unsigned errorSize) = nullptr;
    void (*free)(SslSession* session) = nullptr;

    bool Available() const { return accept != nullptr && free != nullptr; }
};

}  // namespace msgrelay::smppsrv
