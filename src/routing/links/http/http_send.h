// Sending one queued message to an HTTP SMSC: the route's address rules, the template, the
// request through the gateway's HTTP client, the verdict on the answer and the record of the
// SMSC's message id.
#pragma once

#include <string>

#include "routing/dispatch_result.h"
#include "routing/links/http/http_link_settings.h"
#include "servers/http_client/persistent_connection.h"

namespace msgrelay::routing::http_link {

struct SendOutcome {
    int result = 0;             // 0, a link result (-1, -3), or a code of http_response_rules.h
    bool final = false;         // the SMSC refused the message: no retry
    bool linkFailed = false;    // no answer at all: the pass ends, the path is tested again
    std::string errorText;      // "HTTPSMSC:  ..."
    std::string smscMessageId;  // what the SMSC reported, for the activity log
};

// `connection`: the route's kept connection (UseKeepAlive), or null. `content`: what to send
// in place of the file's own message (the whole of a long message whose segments go together),
// or null. A port-addressed binary message on a route with CDMATemplateWap goes as one request
// per CDMA WDP segment (cdma_wap.h); it is sent when all of them are.
SendOutcome SendHttpMessage(const std::string& routeId, const HttpLinkSettings& settings,
                            const QueuedMessage& queued,
                            http_client::PersistentConnection* connection,
                            const SmsMessage* content = nullptr);

}  // namespace msgrelay::routing::http_link
