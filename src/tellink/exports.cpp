// libtellink.so's exported calls: each finds the socket's session, holds its lock for the call
// and hands over to the core. Nothing else happens here.
#include <cstdio>
#include <mutex>
#include <string>

#include "tellink/cimd_callbacks.h"
#include "tellink/cimd_debug_log.h"
#include "tellink/cimd_error_text.h"
#include "tellink/cimd_registry.h"
#include "tellink/cimd_settings.h"
#include "tellink/tellink.h"

using namespace msgrelay::tellink;

namespace {

// NULL and "" both become an empty view, so every exported call accepts NULL for any text
// argument.
std::string_view Or(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

extern "C" {

// The peer is "host:port" only when the host is non-empty and the port is positive: "smsc" with
// 2775 gives "smsc:2775", while port 0 leaves just "smsc".
TELLINK_API int CIMDConnect(const char* routeId, int socket, const char* host, int port) {
    std::string peer(Or(host));
    if (!peer.empty() && port > 0) {
        peer += ":" + std::to_string(port);
    }
    const std::shared_ptr<Session> session = StartSession(socket, peer);
    if (session == nullptr) {
        return TELLINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    // Configuring with null settings gives default settings with the route id, so the session can
    // be used before CIMDBind.
    session->Configure(ToSessionSettings(nullptr, routeId));
    ProcessCimdDebugLog().Line("CIMDConnect",
                               "connected to " + peer + " for " + std::string(Or(routeId)));
    return 0;
}

TELLINK_API int CIMDBind(const char* routeId, int socket, const TellinkSettings* settings) {
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return TELLINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    // Configure must come before Login, so that the login sends this block's user identity and
    // password.
    session->Configure(ToSessionSettings(settings, routeId));
    return session->Login();
}

TELLINK_API int CIMDSubmitMessage(const char* routeId, int socket, const char* sender,
                                  char* optionsAndMessageId, const char* recipient, int protocolId,
                                  int dataCoding, const char* udhHex, const char* message,
                                  unsigned flags, int binary) {
    (void)routeId;
    // The options ("BillingInfo=", "OurMsgId=") have no CIMD parameter the library fills yet;
    // the buffer takes the message id on the way out.
    if (optionsAndMessageId != nullptr) {
        // The buffer is cleared before the session lookup, so the caller sees "" on every failure,
        // including an unknown socket.
        optionsAndMessageId[0] = '\0';
    }
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return TELLINK_NO_CONNECTION;
    }
    // The views point into the caller's strings, which stay valid until this call returns.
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
    // The id is copied out only on status 0. snprintf cuts it to 64 characters plus the NUL.
    std::lock_guard lock(session->mutex());
    const int status = session->Submit(request, &id);
    if (status == 0 && optionsAndMessageId != nullptr) {
        std::snprintf(optionsAndMessageId, TELLINK_MESSAGE_ID_SIZE, "%s", id.c_str());
    }
    return status;
}

TELLINK_API int CIMDEnquireLink(const char* routeId, int socket) {
    (void)routeId;
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return TELLINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    return session->Alive();
}

TELLINK_API int CIMDYield(const char* routeId, int socket, int waitSeconds) {
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        return TELLINK_NO_CONNECTION;
    }
    std::lock_guard lock(session->mutex());
    // Examples: 5 seconds gives 5000 ms, -2 gives 0, and 7200 is capped at 3600000. The cap also
    // keeps waitSeconds * 1000 from overflowing int.
    const int waitMs = waitSeconds <= 0 ? 0 : waitSeconds > 3600 ? 3600000 : waitSeconds * 1000;
    return session->Yield(waitMs, Or(routeId));
}

TELLINK_API int CIMDCheckLinkStatus(const char* routeId, int socket) {
    (void)routeId;
    const std::shared_ptr<Session> session = FindSession(socket);
    if (session == nullptr) {
        // An unknown socket is reported as not usable (0) rather than as TELLINK_NO_CONNECTION,
        // because this call answers only yes or no.
        return 0;
    }
    std::lock_guard lock(session->mutex());
    return session->LinkUsable() ? 1 : 0;
}

// Needs no session or lock.
TELLINK_API const char* CIMDErrorText(int code) {
    return ErrorText(code);
}

// Process-wide: it affects every socket at once.
TELLINK_API int CIMDSetDebugMode(int flag) {
    return SetCimdDebugMode(flag);
}

// The callback is process-wide, not per socket.
TELLINK_API void CIMDSetReceiveMessageCallback(CimdReceiveCallback callback) {
    SetReceiveCallback(callback);
}

// When set, this form is used instead of the older callback.
TELLINK_API void CIMDSetReceiveMessageCallbackEx(CimdReceiveCallbackEx callback) {
    SetReceiveCallbackEx(callback);
}

}  // extern "C"
