/*
 * Adapts the CIMD library to the shared SMSC link block. CimdLink is a set of static calls and
 * constants over which RunSmscLinkBlock is instantiated, and each call forwards to the table
 * GetCimdApi returns. The shared block decides when to connect, bind, submit, yield and send
 * alives. This file supplies only CIMD's argument order (route before socket), its result codes
 * and its reject list. Messages and status reports from the SMSC reach the shared UCP receive path
 * through the callback that SetReceiveCallback registers.
 */
#include "routing/links/cimd/cimd_link.h"

#include <cstddef>
#include <string>

#include "routing/links/cimd/cimd_api.h"
#include "routing/links/cimd/setting_keys.h"
#include "routing/links/smsc_link_impl.h"
#include "routing/links/ucp/ucp_receive_callback.h"

namespace msgrelay::routing::cimd_link {
namespace {

// CIMDReceiveMessageCallback: a CIMD message or status report reaches inbound processing the
// way a UCP one does; the library passes the same values.
int CimdReceiveMessageCallback(const char* routeName, const char* sender, const char* recipient,
                               int protocolId, int dataCoding, const char* udhHex,
                               const char* message, unsigned flags, int binary,
                               const char* messageId, char* options) {
    // The first argument is the name handed to the shared receive path; every other value goes
    // through unchanged, and its result is returned to the library.
    return ucp_link::ReceiveSmscMessage("CIMDReceiveMessageCallback", routeName, sender, recipient,
                                        protocolId, dataCoding, udhHex, message, flags, binary,
                                        messageId, options);
}

// CIMD's calls and names for the shared link block and pass (smsc_link.h). The
// library takes the route before the socket.
struct CimdLink {
    static constexpr const char* kProtocol = "CIMD";
    static constexpr const char* kLibrary = "TELLINK";
    // These are the same three results that cimd_pass.cpp treats as the connection itself being
    // gone.
    static constexpr int kNoConnection = TELLINK_NO_CONNECTION;
    static constexpr int kLinkLost = TELLINK_LINK_LOST;
    static constexpr int kNoResponse = TELLINK_NO_RESPONSE;
    static constexpr size_t kMessageIdSize = TELLINK_MESSAGE_ID_SIZE;

    // False when any pointer in the table is null; every other member calls through a table
    // pointer without checking it.
    static bool Loaded() { return GetCimdApi().Loaded(); }
    static void SetReceiveCallback() {
        GetCimdApi().setReceiveCallback(&CimdReceiveMessageCallback);
    }
    // The same parse as CimdRejectCodes in cimd_pass.cpp: the key's text read as a decimal list.
    static RejectCodeList RejectCodes(const std::string& routeId) {
        return RejectCodeList::Parse(RouteSetting(routeId, CimdLinkKey("CIMDRejectErrorCodes")),
                                     RejectListForm::kDecimal);
    }
    static int Connect(int socket, const char* route, const char* host, int port) {
        return GetCimdApi().connect(route, socket, host, port);
    }
    static int Bind(int socket, const char* route, const SmscLinkSettings& settings) {
        // The block is built on the stack, so the library gets an address that is valid only for
        // the duration of this call.
        const TellinkSettings block = SmscSettingsBlock<TellinkSettings>(settings);
        return GetCimdApi().bind(route, socket, &block);
    }
    // messageId must hold kMessageIdSize chars, already zeroed: longer options are cut to
    // kMessageIdSize - 1 chars, and string::copy writes no terminator.
    static int Submit(int socket, const char* route, const SmscSubmission& s, char* messageId) {
        // The library reads the options from the buffer it returns the SMSC's message id in.
        s.options.copy(messageId, kMessageIdSize - 1);
        return GetCimdApi().submit(route, socket, s.sender.c_str(), messageId, s.recipient.c_str(),
                                   s.protocolId, s.dataCoding, s.udh.c_str(), s.message.c_str(),
                                   s.flags, s.binary ? 1 : 0);
    }
    // Hands the connection to the library for up to waitMs, so it can read and handle what the
    // SMSC sent.
    static int Yield(int socket, const char* route, int waitMs) {
        return GetCimdApi().yield(route, socket, waitMs);
    }
    static int CheckLinkStatus(int socket, const char* route) {
        return GetCimdApi().checkLinkStatus(route, socket);
    }
    static int EnquireLink(int socket, const char* route) {
        return GetCimdApi().enquireLink(route, socket);
    }
    static const char* ErrorText(int result) { return GetCimdApi().errorText(result); }
};

}  // namespace

bool RunCimdLinkBlock(RouteThreadContext& context) {
    return RunSmscLinkBlock<CimdLink>(context);
}

}  // namespace msgrelay::routing::cimd_link
