// The synchronous SMPP loop of a route thread: queue passes over the outbound queue tree, the
// choice of the files this route sends, and the submission of one message at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "routing/dispatch_context.h"
#include "routing/dispatch_pacing.h"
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
    bool linkDead = false;      // given up for an answer owed too long: not probed, not unbound
    bool restartPass = false;   // a throttled SMSC asked to start the pass over
    uint32_t lastActivity = 0;  // tick of the last exchange with the SMSC
    unsigned keepAliveSeconds = 58;
    unsigned sentInPass = 0;
    unsigned userSent = 0;  // messages sent since the pass began or the user directory changed
    uint64_t commandTimeoutMs = 120000;  // the route's CommandTimeout
    SubmissionWatch submissions;         // how long the SMSC has owed an answer
    ThrottlePause throttle;
    uint64_t throttlePauseEnd = 0;  // MonotonicMs before which nothing is submitted
    // Throttled submissions of each file set aside in this session, by its queue name.
    std::unordered_map<std::string, unsigned> throttledAttempts;
};

// Runs queue passes until the link fails, the gateway stops or a restart is due.
void RunSmppPasses(SmppLoopState& state);

// The synchronous submission of one claimed message. `content` is what goes out: the message
// itself, or the whole of a long message whose segments are sent as one. Returns the link
// result and fills the SMSC's message id on success.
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
    long delaySeconds = 5;      // how long a throttled message waits, and the route's pause

    bool IsThrottling(int result) const;
};
ThrottleSettings ReadThrottleSettings(const std::string& routeId);

// Throttled submissions of one file set aside before it is left to the normal retry schedule.
inline constexpr unsigned kMaxThrottleResubmits = 5;

// A throttling answer: the route pauses when ThrottlePause says so, and starts its pass over
// with RestartQAfterThrottleError.
void NoteThrottling(SmppLoopState& state, const ThrottleSettings& throttle);
// A throttling answer to the file `name`, now set aside unchanged with its claim released
// (`attempts`: its throttled submissions in this session): NoteThrottling, and the file is not
// looked at again before SMPPThrottleErrorDelay has passed.
void NoteThrottled(SmppLoopState& state, const std::string& name, unsigned attempts,
                   const ThrottleSettings& throttle);

// Waits, yielding to the library, until a throttling pause is over and the route's send
// interval and the gateway-wide MessageThrottleDelay allow the next submission. False on link
// failure or stop.
bool WaitRateLimits(SmppLoopState& state);

// True when the link is given up: it had failed already, or the SMSC has owed an answer to a
// submission for CommandTimeout (then the link is marked failed and dead here).
bool GiveUpOverdueLink(SmppLoopState& state);

}  // namespace msgrelay::routing
