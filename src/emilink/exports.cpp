// libemilink.so's exported calls: each finds the socket's session, holds its lock for the call
// and hands over to the core. Nothing else happens here.
#include <cstdio>
#include <mutex>
#include <string>

#include "emilink/emilink.h"
#include "emilink/ucp_callbacks.h"
#include "emilink/ucp_debug_log.h"
#include "emilink/ucp_error_text.h"
#include "emilink/ucp_registry.h"
#include "emilink/ucp_settings.h"

using namespace msgrelay::emilink;

namespace {

std::string_view Or(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

extern "C" {

// The port is appended only when a host was given and the port is positive, so "smsc" with port 0
// stays "smsc" and ("smsc", 5000) becomes "smsc:5000". That peer text names the session and
// appears in the log line.
EMILINK_API int UCPConnect(int socket, const char* routeId, const char* host, int port) {
    std::string peer(Or(host));
    if (!peer.empty() && port > 0) {
        peer += ":" + std::to_string(port);
    }
    // StartSession gets the socket and the peer; a null result is reported as
    // EMILINK_NO_CONNECTION, before any lock is taken.
    const std::shared_ptr<Session> session = StartSession(socket, peer);
    if (session == nullptr) {
        return EMILINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    // Passing no settings here lets ToSessionSettings supply what it uses when there are none;
    // UCPBind later reconfigures with the caller's settings.
    session->Configure(ToSessionSettings(nullptr, routeId));
    ProcessUcpDebugLog().Line("UCPConnect",
                              "connected to " + peer + " for " + std::string(Or(routeId)));
    return 0;
}

// Reconfigures the session with the caller's settings and then logs in, all under one lock, so no
// other exported call runs between the two steps.
EMILINK_API int UCPBind(int socket, const char* routeId, const EmilinkSettings* settings) {
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return EMILINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    session->Configure(ToSessionSettings(settings, routeId));
    return session->Login();
}

EMILINK_API int UCPSubmitMessage(int socket, const char* routeId, const char* sender,
                                 char* messageId, const char* recipient, int protocolId,
                                 int dataCoding, const char* udhHex, const char* message,
                                 unsigned flags, int binary, const char* options) {
    (void)routeId;
    (void)options;  // "BillingInfo=" and "OurMsgId=" have no UCP field the library fills yet
    // The caller's buffer is emptied before the session lookup, so it reads as empty on every
    // failure path, including a missing session.
    if (messageId != nullptr) {
        messageId[0] = '\0';
    }
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return EMILINK_NO_CONNECTION;
    }
    SubmitRequest request;
    request.sender = Or(sender);
    request.recipient = Or(recipient);
    request.protocolId = protocolId;
    request.dataCoding = dataCoding;
    request.udhHex = Or(udhHex);
    request.message = Or(message);
    request.flags = flags;
    request.binary = binary != 0;
    std::string id;
    // The lock is taken only after the request is built from the caller's strings, so it is held
    // just for the submit itself.
    std::lock_guard lock(session->mutex());
    const int status = session->Submit(request, &id);
    if (status == 0 && messageId != nullptr) {
        // The id is copied with snprintf bounded by EMILINK_MESSAGE_ID_SIZE, so a longer id is cut
        // short and always NUL-terminated.
        std::snprintf(messageId, EMILINK_MESSAGE_ID_SIZE, "%s", id.c_str());
    }
    return status;
}

EMILINK_API int UCPEnquireLink(int socket, const char* routeId) {
    (void)routeId;
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return EMILINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    return session->Alert();
}

EMILINK_API int UCPYield(int socket, const char* routeId, int waitSeconds) {
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return EMILINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    // Seconds are clamped before they are multiplied, which also keeps the product inside int: -3
    // gives 0 ms, 5 gives 5000 ms, 7200 gives 3600000 ms.
    const int waitMs = waitSeconds <= 0 ? 0 : waitSeconds > 3600 ? 3600000 : waitSeconds * 1000;
    return session->Yield(waitMs, Or(routeId));
}

EMILINK_API int UCPCheckLinkStatus(int socket, const char* routeId) {
    (void)routeId;
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        // An unknown socket reads as "not usable" (0), not as an error code.
        return 0;
    }
    std::lock_guard lock(session->mutex());
    return session->LinkUsable() ? 1 : 0;
}

EMILINK_API const char* UCPErrorText(int code) {
    return ErrorText(code);
}

EMILINK_API int UCPSetDebugMode(int flag) {
    return SetUcpDebugMode(flag);
}

EMILINK_API void UCPSetReceiveMessageCallback(UcpReceiveCallback callback) {
    SetReceiveCallback(callback);
}

}  // extern "C"
