// The client (ESME) calls of the library on a connected link to an SMSC: bind, submit,
// enquire_link, unbind and yield. The exported SMPP* calls forward here; results are SMPP
// command_status values or PDULINK_LINK_LOST (-2) / PDULINK_NO_RESPONSE (-3). `section` is the
// route's section of SMSGW.INI ("" = "SMPP").
#pragma once

#include <cstddef>
#include <string_view>

#include "smpp/link.h"
#include "smpp/outbound_message.h"

namespace msgrelay::smpp {

// 0 when connected, PDULINK_NO_CONNECTION otherwise. Logged under "SMPPConnect".
int ClientConnect(int socket, std::string_view host, int port);

// Binds with `bindCommandId` (bind_receiver, bind_transmitter or bind_transceiver; anything else
// is refused with ESME_RINVCMDID and nothing is sent). Restarts the link's sequence numbers. A
// system_id, password or system_type longer than the PDU allows is refused with the codec's
// status rather than cut, so a login never goes out with other credentials than the caller's.
int ClientBind(const Link& link, std::string_view section, int interfaceVersion,
               unsigned bindCommandId, std::string_view systemId, std::string_view password,
               std::string_view systemType);

// Submits one message and waits for its response. `messageId` (PDULINK_MESSAGE_ID_SIZE bytes):
// the message's receiptedMessageId is taken by the caller from it; on return it holds the
// SMSC's message_id for status 0, else "". The SMSC's id is recorded for receipt matching when
// the route wants tracking.
int ClientSubmit(const Link& link, std::string_view section, const OutboundMessage& message,
                 char* messageId, std::string_view gatewayMessageId);

int ClientEnquireLink(const Link& link, std::string_view section);
int ClientUnbind(const Link& link, std::string_view section);

// Reads and handles what the SMSC sends for `timeoutSeconds` (0: what is pending), then expires
// the link's timed-out windowed submissions. Returns 0.
int ClientYield(const Link& link, std::string_view section, int timeoutSeconds, int* linkError);

// [route] CommandTimeout in seconds; 120 when unset or not a positive number.
int CommandTimeoutSeconds(std::string_view section);

// Copies `text` into a caller's buffer of `size` bytes, cut to fit, always terminated.
void CopyOut(char* buffer, size_t size, std::string_view text);

}  // namespace msgrelay::smpp
