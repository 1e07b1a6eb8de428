// The exported client calls: C arguments in, the client session calls of client_session.h out.
#include <cstring>
#include <string>
#include <utility>

#include "smpp/client_session.h"
#include "smpp/error_text.h"
#include "smpp/link_io.h"
#include "smpp/pdulink.h"
#include "smpp/settings_access.h"

using namespace msgrelay::smpp;

namespace {

const char* Text(const char* value) {
    return value != nullptr ? value : "";
}

}  // namespace

extern "C" {

PDULINK_API int SMPPConnect(int socket, const char* /*routeName*/, const char* host, int port) {
    return ClientConnect(socket, Text(host), port);
}

PDULINK_API int SMPPBind(int socket, SslSession* tls, const char* section, int interfaceVersion,
                         unsigned bindCommandId, const char* systemId, const char* password,
                         const char* systemType) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ClientBind(Link{socket, tls}, Text(section), interfaceVersion, bindCommandId,
                      Text(systemId), Text(password), Text(systemType));
}

PDULINK_API int SMPPSubmitMessage(int socket, SslSession* tls, const char* section,
                                  int /*reserved*/, const char* source, const char* destination,
                                  int protocolId, int dataCoding, const char* udhHex,
                                  const char* message, unsigned flags, int binary, char* messageId,
                                  const char* gatewayMessageId, const char* options) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    // On entry the buffer holds the receipted id of a forwarded receipt.
    std::string receipted;
    if (messageId != nullptr) {
        receipted.assign(messageId, strnlen(messageId, PDULINK_MESSAGE_ID_SIZE - 1));
    }
    const OutboundMessage outbound =
        OutboundFromCall(source, destination, protocolId, dataCoding, udhHex, message, flags,
                         binary, std::move(receipted), options);
    return ClientSubmit(Link{socket, tls}, Text(section), outbound, messageId,
                        Text(gatewayMessageId));
}

PDULINK_API int SMPPEnquireLink(int socket, SslSession* tls, const char* section,
                                int /*reserved*/) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ClientEnquireLink(Link{socket, tls}, Text(section));
}

PDULINK_API int SMPPUnbind(int socket, SslSession* tls, const char* section, int /*reserved*/) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ClientUnbind(Link{socket, tls}, Text(section));
}

PDULINK_API int SMPPYield(int socket, SslSession* tls, const char* section, int /*reserved*/,
                          int timeoutSeconds, int* linkError) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ClientYield(Link{socket, tls}, Text(section), timeoutSeconds, linkError);
}

PDULINK_API const char* SMPPErrorText(int code) {
    return ErrorText(code);
}

PDULINK_API int SMPPCheckLinkStatus(int socket, SslSession* tls, const char* /*section*/) {
    return CheckLinkStatus(Link{socket, tls}) ? 1 : 0;
}

}  // extern "C"
