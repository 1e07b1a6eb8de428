// One queue pass of a modem route: the outbound queue walked through the file selection every
// link shares, each message this route takes sent with AT+CMGS (each segment of a long message
// as its own SMS-SUBMIT with its header), the results through the shared result handling.
#pragma once

#include <string>

#include "routing/dispatch_context.h"
#include "routing/dispatch_file_selection.h"
#include "routing/links/modem/modem_session.h"
#include "store/retry_settings.h"

namespace msgrelay::routing::modem_link {

class ModemPass {
public:
    ModemPass(RouteThreadContext& context, const ModemLinkSettings& settings,
              ModemSession& session);

    void Run();
    // Failed messages in this pass: each counts as a modem error.
    unsigned Failed() const { return failed_; }
    unsigned Sent() const { return sent_; }

private:
    FileResult SendSelected(const QueuedName& name, QueuedMessage& queued, SmscLock& lock);

    RouteThreadContext& context_;
    const ModemLinkSettings& settings_;
    ModemSession& session_;
    const std::string queueDir_;
    RetrySettings retrySettings_;
    unsigned failed_ = 0;
    unsigned sent_ = 0;
};

}  // namespace msgrelay::routing::modem_link
