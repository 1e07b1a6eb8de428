// The synchronous SMPP loop of a route thread: queue passes over the outbound queue tree, the
// choice of the files this route sends, and the submission of one message at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "routing/dispatch_context.h"
#include "routing/smpp_link.h"
#include "store/sms_message.h"

namespace msgrelay::routing {

// One bound session's loop state.
class SubmitWindow;

struct SmppLoopState {
    RouteThreadContext* context = nullptr;
    SmppSession* session = nullptr;
    SubmitWindow* window = nullptr;  // the windowed loop's outstanding submissions; null: one at
                                     // a time
    std::function<bool()> settingsChanged;  // the connection settings differ from the session's
    bool receiveOnly = false;               // a receiver instance: sends nothing
    bool linkFailed = false;
    bool restartPass = false;   // a throttled SMSC asked to start the pass over
    uint32_t lastActivity = 0;  // tick of the last exchange with the SMSC
    unsigned keepAliveSeconds = 58;
    unsigned sentInPass = 0;
    unsigned userSent = 0;  // messages sent since the pass began or the user directory changed
};

// Runs queue passes until the link fails, the gateway stops or a restart is due.
void RunSmppPasses(SmppLoopState& state);

// The synchronous submission of one claimed message (up to 5 attempts while the SMSC throttles).
// `content` is what goes out: the message itself, or the whole of a long message whose
// segments are sent as one. Returns the link result and fills the SMSC's message id on success.
struct QueuedMessage;
int SubmitSmppMessage(SmppLoopState& state, QueuedMessage& queued, const SmsMessage& content,
                      std::string* smscMessageId);

// What the submission of a message sends besides its content: the gateway's id, the recipient
// and sender after the route's address rules, the options text, and for a receipt being
// forwarded the id of the message it reports on.
struct SubmitArguments {
    std::string gatewayId;
    std::string recipient;
    std::string sender;
    std::string options;
    std::string receiptedMessageId;  // ReceiptMessageId of a receipt, cut to an SMPP message_id
};
SubmitArguments PrepareSubmission(const SmppLoopState& state, const QueuedMessage& queued);

// How a route treats an SMSC that throttles (ThrottleForQFull, RestartQAfterThrottleError,
// SMPPThrottleErrorDelay).
struct ThrottleSettings {
    bool forQueueFull = false;  // 0x14 counts as throttling
    bool restartPass = false;   // a throttled SMSC starts the queue pass over
    long delaySeconds = 5;      // pause before the next submission
};
ThrottleSettings ReadThrottleSettings(const std::string& routeId);

// Waits, yielding to the library, until the route's send interval and the gateway-wide
// MessageThrottleDelay allow the next submission. False on link failure or stop.
bool WaitRateLimits(SmppLoopState& state);

}  // namespace msgrelay::routing
