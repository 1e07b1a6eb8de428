// What the SMPP server's threads share: pdulink's and tlsshim's calls, the queue of refused
// logins waiting for their answer, and the count of connections held. Created once by
// StartSmppServer and alive until the process ends (connection threads may still run while shutdown
// waits for them).
#pragma once

#include "servers/shared/connection_gate.h"
#include "servers/smpp/delayed_rejections.h"
#include "servers/smpp/server_api.h"

namespace msgrelay::smppsrv {

struct SmppServerContext {
    explicit SmppServerContext(const SmppServerApi& serverApi, const SmppTlsCalls& tlsCalls)
        : api(serverApi), tls(tlsCalls), rejections(serverApi) {}

    const SmppServerApi api;
    const SmppTlsCalls tls;
    DelayedRejections rejections;
    // The connections both listeners hold, against SMPPServerMaxConnections(PerAddress).
    servers::ConnectionGate connections{"ThreadListenForSMPPConnections", "SMPP"};
};

}  // namespace msgrelay::smppsrv
