/*
 * Plugs the UCP library into the shared SMSC link block. As static members, UcpLink supplies the
 * protocol and library names, the library's status codes and a thin wrapper for each call.
 * RunUcpLinkBlock instantiates RunSmscLinkBlock with it. Every wrapper fetches the table through
 * GetUcpApi at the moment of the call, so the one most recently installed by SetUcpApi is used.
 */
#include "routing/links/ucp/ucp_link.h"

#include <cstddef>
#include <string>

#include "routing/links/smsc_link_impl.h"
#include "routing/links/ucp/setting_keys.h"
#include "routing/links/ucp/ucp_api.h"
#include "routing/links/ucp/ucp_receive_callback.h"

namespace msgrelay::routing::ucp_link {
namespace {

// UCP's calls and names for the shared link block and pass (smsc_link.h).
struct UcpLink {
    static constexpr const char* kProtocol = "UCP";
    static constexpr const char* kLibrary = "EMILINK";
    static constexpr int kNoConnection = EMILINK_NO_CONNECTION;
    static constexpr int kLinkLost = EMILINK_LINK_LOST;
    static constexpr int kNoResponse = EMILINK_NO_RESPONSE;
    static constexpr size_t kMessageIdSize = EMILINK_MESSAGE_ID_SIZE;

    // The wrappers below call the table's pointers without checking them, so they may only be used
    // when this returns true, when all eight entry points are bound.
    static bool Loaded() { return GetUcpApi().Loaded(); }
    static void SetReceiveCallback() { GetUcpApi().setReceiveCallback(&UcpReceiveMessageCallback); }
    static RejectCodeList RejectCodes(const std::string& routeId) {
        // The route's UCPRejectErrorCodes value is parsed with its codes read as decimal numbers.
        return RejectCodeList::Parse(RouteSetting(routeId, UcpLinkKey("UCPRejectErrorCodes")),
                                     RejectListForm::kDecimal);
    }
    static int Connect(int socket, const char* route, const char* host, int port) {
        return GetUcpApi().connect(socket, route, host, port);
    }
    static int Bind(int socket, const char* route, const SmscLinkSettings& settings) {
        // The block is built anew for each bind from the route's current settings and lives on
        // this stack frame for the duration of the call.
        const EmilinkSettings block = SmscSettingsBlock<EmilinkSettings>(settings);
        return GetUcpApi().bind(socket, route, &block);
    }
    static int Submit(int socket, const char* route, const SmscSubmission& s, char* messageId) {
        return GetUcpApi().submit(socket, route, s.sender.c_str(), messageId, s.recipient.c_str(),
                                  s.protocolId, s.dataCoding, s.udh.c_str(), s.message.c_str(),
                                  s.flags, s.binary ? 1 : 0, s.options.c_str());
    }
    static int Yield(int socket, const char* route, int waitMs) {
        return GetUcpApi().yield(socket, route, waitMs);
    }
    static int CheckLinkStatus(int socket, const char* route) {
        return GetUcpApi().checkLinkStatus(socket, route);
    }
    static int EnquireLink(int socket, const char* route) {
        return GetUcpApi().enquireLink(socket, route);
    }
    static const char* ErrorText(int result) { return GetUcpApi().errorText(result); }
};

}  // namespace

bool RunUcpLinkBlock(RouteThreadContext& context) {
    return RunSmscLinkBlock<UcpLink>(context);
}

}  // namespace msgrelay::routing::ucp_link
