// The exported server calls: C arguments in, the server session calls of server_session.h out.
#include "smpp/client_session.h"
#include "smpp/pdulink.h"
#include "smpp/server_session.h"
#include "smpp/settings_access.h"

using namespace msgrelay::smpp;

namespace {

// Turns a null C string into an empty one before it reaches the session calls.
const char* Text(const char* value) {
    return value != nullptr ? value : "";
}

}  // namespace

extern "C" {

// Returns 1 when ServerWaitForLogin yields a login request and 0 otherwise; on 0 none of the out
// arguments is written.
PDULINK_API int SMPPServerWaitForLogin(int socket, SslSession* tls, int timeoutSeconds,
                                       char* systemId, char* password, unsigned* sequence,
                                       unsigned* commandId, unsigned char* interfaceVersion) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // Filled by ServerWaitForLogin and read only after that call succeeds.
    LoginRequest login;
    if (!ServerWaitForLogin(Link{socket, tls}, timeoutSeconds, login)) {
        return 0;
    }
    // The caller's buffers are taken to hold PDULINK_SYSTEM_ID_SIZE and PDULINK_PASSWORD_SIZE
    // bytes.
    CopyOut(systemId, PDULINK_SYSTEM_ID_SIZE, login.systemId);
    CopyOut(password, PDULINK_PASSWORD_SIZE, login.password);
    // Each numeric out pointer may be null, in which case it is skipped.
    if (sequence != nullptr) {
        *sequence = login.sequence;
    }
    if (commandId != nullptr) {
        *commandId = login.commandId;
    }
    if (interfaceVersion != nullptr) {
        *interfaceVersion = login.interfaceVersion;
    }
    return 1;
}

PDULINK_API int SMPPServerAcceptLogin(int socket, SslSession* tls, unsigned sequence,
                                      unsigned bindCommandId, int interfaceVersion) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // The server session's result is returned unchanged.
    return ServerAcceptLogin(Link{socket, tls}, sequence, bindCommandId, interfaceVersion);
}

PDULINK_API int SMPPServerRejectLogin(int socket, SslSession* tls, unsigned sequence,
                                      unsigned bindCommandId) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ServerRejectLogin(Link{socket, tls}, sequence, bindCommandId);
}

PDULINK_API int SMPPServerYield(int socket, SslSession* tls, int timeoutSeconds,
                                const char* clientName, int* linkError) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // A null client name is passed on as empty.
    return ServerYield(Link{socket, tls}, timeoutSeconds, Text(clientName), linkError);
}

PDULINK_API int SMPPServerEnquireLink(int socket, SslSession* tls, const char* clientName) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ServerEnquireLink(Link{socket, tls}, Text(clientName));
}

PDULINK_API int SMPPServerSubmitMessageNew(int socket, SslSession* tls, const char* clientName,
                                           const char* source, const char* destination,
                                           int protocolId, int dataCoding, const char* udhHex,
                                           const char* message, unsigned flags, int binary,
                                           const char* receiptedMessageId, const char* /*unused*/,
                                           const char* options, SmppPendingDeliver* record) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // The record may be null, as the older entry passes it; the session call receives it as given.
    return ServerSubmitMessage(
        Link{socket, tls}, Text(clientName),
        OutboundFromCall(source, destination, protocolId, dataCoding, udhHex, message, flags,
                         binary, Text(receiptedMessageId), options),
        record);
}

// The older entry has no record: it forwards to SMPPServerSubmitMessageNew with nullptr and
// returns that call's result.
PDULINK_API int SMPPServerSubmitMessage(int socket, SslSession* tls, const char* clientName,
                                        const char* source, const char* destination, int protocolId,
                                        int dataCoding, const char* udhHex, const char* message,
                                        unsigned flags, int binary, const char* receiptedMessageId,
                                        const char* unused, const char* options) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // The inner call opens its own SettingsBatch while this one is still alive.
    return SMPPServerSubmitMessageNew(socket, tls, clientName, source, destination, protocolId,
                                      dataCoding, udhHex, message, flags, binary,
                                      receiptedMessageId, unused, options, nullptr);
}

}  // extern "C"
