// Exported calls of the asynchronous window and the receive queue.
#include "smpp/async_submit.h"
#include "smpp/outbound_message.h"
#include "smpp/pdulink.h"
#include "smpp/receive_queue.h"
#include "smpp/settings_access.h"

using namespace msgrelay::smpp;

namespace {

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

extern "C" {

PDULINK_API int SMPPSubmitMessageAsync(int socket, SslSession* tls, const char* section,
                                       int /*reserved*/, const char* source,
                                       const char* destination, int protocolId, int dataCoding,
                                       const char* udhHex, const char* message, unsigned flags,
                                       int binary, const char* receiptedMessageId,
                                       const char* /*unused*/, const char* options,
                                       SmppPendingSubmit* record) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    const OutboundMessage outbound =
        OutboundFromCall(source, destination, protocolId, dataCoding, udhHex, message, flags,
                         binary, OrEmpty(receiptedMessageId), options);
    return SubmitMessageAsync(Link{socket, tls}, OrEmpty(section), outbound, record);
}

PDULINK_API int SMPPReceiveFromAsyncQ(const char* section) {
    SettingsBatch settings;  // the call reads SMSGW.INI as one snapshot

    return ReceiveFromAsyncQ(OrEmpty(section));
}

}  // extern "C"
