// What the SMPP server's threads share: pdulink's and tlsshim's calls and the queue of refused
// logins waiting for their answer. Created once by StartSmppServer and alive until the process
// ends (connection threads may still run while shutdown waits for them).
#pragma once

#include "servers/smpp/delayed_rejections.h"
#include "servers/smpp/server_api.h"

namespace msgrelay::smppsrv {

struct SmppServerContext {
    explicit SmppServerContext(const SmppServerApi& serverApi, const SmppTlsCalls& tlsCalls)
        : api(serverApi), tls(tlsCalls), rejections(serverApi) {}

    const SmppServerApi api;
    const SmppTlsCalls tls;
    DelayedRejections rejections;
};

}  // namespace msgrelay::smppsrv
