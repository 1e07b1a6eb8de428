// The route side of the text SMSC links, UCP (through emilink) and CIMD (through tellink): the
// link block a route thread runs for a "UCP - host:port" or "CIMD - host:port" route and its
// queue pass. The block makes one connection to the SMSC (from BindIP and LocalPort when set),
// calls the library's connect and login, then runs queue passes over it with the library reading
// what the SMSC sends in between, a keep-alive after KeepAlive seconds of quiet, and the
// reconnect schedule after a failure. With Receive and a ReceivePort, the route's first instance
// also listens for the SMSC's own connections (smsc_receive_server.h) while the block runs.
//
// A pass walks the outbound queue through the file selection every link shares
// (routing/dispatch_file_selection.h), submits each message this route takes on the route's
// connection (each segment of a long message as its own submission with its UDH) and hands the
// results to the shared result handling. Between submissions the library reads what the SMSC
// sent on the same connection, so notifications and messages are not left waiting behind a
// backlog.
//
// The two protocols differ only in their library's calls (the order of route and socket among
// them) and their names and texts; both read the same settings (smsc_link_settings.h). `Link`
// supplies the differences:
//   static constexpr const char* kProtocol;      "UCP", "CIMD": log lines and failure texts
//   static constexpr const char* kLibrary;       "EMILINK", "TELLINK": a missing library's text
//   static constexpr int kNoConnection, kLinkLost, kNoResponse;   the library's link results
//   static constexpr size_t kMessageIdSize;      the library's message id buffer
//   static bool Loaded();  static void SetReceiveCallback();
//   static RejectCodeList RejectCodes(const std::string& routeId);
//   static int Connect(int socket, const char* route, const char* host, int port);
//   static int Bind(int socket, const char* route, const SmscLinkSettings& settings);
//   static int Submit(int socket, const char* route, const SmscSubmission& submission,
//                     char* messageId);
//   static int Yield(int socket, const char* route, int waitMs);
//   static int CheckLinkStatus(int socket, const char* route);
//   static int EnquireLink(int socket, const char* route);
//   static const char* ErrorText(int result);
#pragma once

#include <string>

#include "routing/dispatch_context.h"
#include "routing/dispatch_file_selection.h"
#include "routing/links/smsc_link_settings.h"
#include "store/retry_settings.h"

namespace msgrelay::routing {

// One submission as the pass hands it to the library.
struct SmscSubmission {
    std::string sender;
    std::string recipient;
    int protocolId = 0;
    int dataCoding = 0;
    std::string udh;
    std::string message;
    unsigned flags = 0;
    bool binary = false;
    std::string options;  // "OurMsgId=...;BillingInfo=..."
};

template <typename Link>
class SmscPass {
public:
    SmscPass(RouteThreadContext& context, const SmscLinkSettings& settings, int socket);

    void Run();
    // A submission got a link result (-1, -2, -3): the connection is given up.
    bool LinkFailed() const { return linkFailed_; }
    unsigned Sent() const { return sent_; }

private:
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);
    bool WaitSendSlot();

    RouteThreadContext& context_;
    const SmscLinkSettings& settings_;
    const int socket_;
    const std::string queueDir_;
    RetrySettings retrySettings_;
    bool linkFailed_ = false;
    unsigned sent_ = 0;
};

// Runs the link block; true when the route should be bound again (restart).
template <typename Link>
bool RunSmscLinkBlock(RouteThreadContext& context);

}  // namespace msgrelay::routing
