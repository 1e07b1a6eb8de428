// The calls of the gateway's SMPP server on an accepted client connection: the login, the
// yield that serves the bound client, enquire_link and the deliver_sm to the client. The
// exported SMPPServer* calls forward here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "smpp/link.h"
#include "smpp/outbound_message.h"
#include "smpp/pdulink.h"

namespace msgrelay::smpp {

struct LoginRequest {
    std::string systemId;  // as received (the caller cuts it to its buffer)
    std::string password;
    uint32_t sequence = 0;  // host byte order, handed back to AcceptLogin / RejectLogin
    uint32_t commandId = 0;
    uint8_t interfaceVersion = 0;
};

// Waits up to `timeoutSeconds` for a bind; submissions before it get generic_nack
// (ESME_RINVBNDSTS). True with `login` filled when a bind arrived.
bool ServerWaitForLogin(const Link& link, int timeoutSeconds, LoginRequest& login);

// The bind response: system_id "QorSMS", with sc_interface_version 0x34 when [SMPP]
// SMPP34Server is a yes-value (read once per process) or the client's version is above 0x33.
// Records the connection's bind state once it went out. Returns SendData's result (-1 for a
// command id that is not a bind).
int ServerAcceptLogin(const Link& link, uint32_t sequence, uint32_t bindCommandId,
                      int interfaceVersion);
// A header-only bind response with ESME_RBINDFAIL. Returns SendData's result.
int ServerRejectLogin(const Link& link, uint32_t sequence, uint32_t bindCommandId);

// Serves the bound client for `timeoutSeconds`, then expires its timed-out windowed delivers.
int ServerYield(const Link& link, int timeoutSeconds, std::string_view clientName, int* linkError);

int ServerEnquireLink(const Link& link, std::string_view clientName);

// Sends `message` to the client as deliver_sm. With a record the deliver is windowed: the
// record is linked into the deliver window before the send and 0 is returned; a failed send
// unlinks it again and completes it with -2 (every early failure completes it as well, with
// the result returned; onComplete is not called for those). Without a record the call waits [SMPP]
// CommandTimeout for the deliver_sm_resp and returns its status, -2 or -3.
int ServerSubmitMessage(const Link& link, std::string_view clientName,
                        const OutboundMessage& message, SmppPendingDeliver* record);

}  // namespace msgrelay::smpp
