// One queue pass of a CIMD link: the outbound queue walked through the file selection every link
// shares (routing/dispatch_file_selection.h), each message this route takes submitted on the
// route's connection (each segment of a long message as its own submission with its UDH), and
// the results through the shared result handling. Between submissions the library reads what
// the SMSC sent on the same connection, so status reports and messages are not left waiting
// behind a backlog.
#pragma once

#include <string>

#include "routing/dispatch_context.h"
#include "routing/dispatch_file_selection.h"
#include "routing/links/cimd/cimd_link_settings.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::cimd_link {

// The route's CIMDRejectErrorCodes (its section, else [SMSGW]) as a decimal reject list.
RejectCodeList CimdRejectCodes(const std::string& routeId);

class CimdPass {
public:
    CimdPass(RouteThreadContext& context, const CimdLinkSettings& settings, int socket);

    void Run();
    // A submission got a link result (-1, -2, -3): the connection is given up.
    bool LinkFailed() const { return linkFailed_; }
    unsigned Sent() const { return sent_; }

private:
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);
    bool WaitSendSlot();

    RouteThreadContext& context_;
    const CimdLinkSettings& settings_;
    const int socket_;
    const std::string queueDir_;
    RetrySettings retrySettings_;
    bool linkFailed_ = false;
    unsigned sent_ = 0;
};

}  // namespace msgrelay::routing::cimd_link
