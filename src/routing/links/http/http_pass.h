// One queue pass of an HTTP SMSC link: the outbound queue walked through the file selection the
// SMPP link's pass uses (routing/dispatch_file_selection.h), so both take the same files, in the
// same order and under the same route rules, locks and retry times, and each message this route
// takes sent as its request; results go through the shared result handling.
//
// An "HTTP - " route sends every message to the server of its id: a request that gets no answer
// at all ends the pass, and the link tests its path again. An SDK link sends each message to
// the server [SDKLink] names for its recipient; there a server that cannot be reached fails only
// its own messages (retried later), and the pass goes on for the other recipients, whose
// programs are independent of it.
//
// With SendLongMessage (and for port-addressed messages with CDMATemplateWap) the segment files
// of a long message are claimed together and sent as the one message they make
// (routing/joined_segments.h): success completes every segment, a final failure gives up all.
#pragma once

#include <set>
#include <string>

#include "routing/dispatch_context.h"
#include "routing/dispatch_file_selection.h"
#include "routing/links/http/http_link_settings.h"
#include "servers/http_client/persistent_connection.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::http_link {

enum class ServerChoice {
    kRouteServer,  // the host and port of the route id
    kSdkLink,      // the recipient's [SDKLink] value
};

class HttpPass {
public:
    // `connection`: the route's kept connection (UseKeepAlive), or null.
    HttpPass(RouteThreadContext& context, const HttpLinkSettings& settings,
             http_client::PersistentConnection* connection, ServerChoice servers);

    // Sends what the route takes, once through the queue.
    void Run();
    // A request got no answer from the route's server (never for an SDK link).
    bool LinkFailed() const { return linkFailed_; }
    unsigned Sent() const { return sent_; }

private:
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);
    bool WaitSendSlot();
    // SendLongMessage, or CDMATemplateWap for a port-addressed segment: the segments of the
    // message go together in one request (or one series of WDP segments).
    bool JoinsSegments(const SmsMessage& segment) const;
    // Gives the claim and the lock back: the file waits, untouched, for a later pass or route.
    FileResult LeaveQueued(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);

    RouteThreadContext& context_;
    const HttpLinkSettings& settings_;
    http_client::PersistentConnection* connection_;
    const ServerChoice servers_;
    const std::string queueDir_;
    RetrySettings retrySettings_;
    bool linkFailed_ = false;
    unsigned sent_ = 0;
    std::set<std::string> unreachable_;  // SDK link servers that failed in this pass
};

}  // namespace msgrelay::routing::http_link
