// UCPReceiveMessageCallback: every message (operation 52) and delivery notification (operation
// 53) a UCP SMSC delivers, on the route's own connection or through the route's receive port,
// reaches inbound processing through here. The library passes the route id it was given with
// UCPYield as the route name, so a notification is looked up under the route its message left
// by, where the UCP link recorded the SMSC's id.
//
// The SMSC forgets a message once it has its positive result, and the library sends that only
// after this callback returned: the message is stored first. When it cannot be (a full disk),
// the callback returns -1 and the library answers with a negative result, so the SMSC offers
// the message again.
#pragma once

namespace msgrelay::routing::ucp_link {

// The callback's work for any link whose library hands over the same values (CIMD's too);
// `source` names it in the debug log.
int ReceiveSmscMessage(const char* source, const char* routeName, const char* sender,
                       const char* recipient, int protocolId, int dataCoding, const char* udhHex,
                       const char* message, unsigned flags, int binary, const char* messageId,
                       char* options);

int UcpReceiveMessageCallback(const char* routeName, const char* sender, const char* recipient,
                              int protocolId, int dataCoding, const char* udhHex,
                              const char* message, unsigned flags, int binary,
                              const char* messageId, char* options);

}  // namespace msgrelay::routing::ucp_link
