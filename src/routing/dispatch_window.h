// The outstanding submissions of a windowed SMPP route (WindowSize > 0): the queue of records
// the library completes, the helper threads that handle their results, and the files set aside
// after throttling.
//
// Ownership. Each submission is one WindowEntry, allocated by the route thread. Its `pending`
// record is linked into pdulink's window from SMPPSubmitMessageAsync until the library sets
// `complete` (read with an acquire load); until then the entry is never freed or moved. The
// entry also holds the claimed queue file and the long-message SMSC lock, so no other thread can
// send the file while its result is unknown, and both are released only by result handling.
//
// Threads. The route thread alone talks to the link (submits, yields, enquire_link); the library
// completes records inside those calls. Result handling (counters, activity log, deletion,
// [ErrorDetail], error queue) runs on the helper threads (ThreadSmppSubmitAsyncHelper) when
// SmppSubmitAsyncHelperThread is on, else on the route thread between its calls. One lock guards
// the queue; nothing that touches a file runs under it.
//
// The window counts an entry from its submission until its result was handled, which is never
// less than what the SMSC holds unanswered: WindowSize bounds both.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "routing/dispatch_result.h"
#include "routing/smsc_lock.h"
#include "smpp/pdulink.h"

namespace msgrelay::routing {

// One windowed submission.
struct WindowEntry {
    SmppPendingSubmit pending{};  // the library's record; stays put until complete
    QueuedMessage queued;         // the claimed file
    SmscLock lock;                // long-message SMSC lock, released with the outcome
    unsigned throttleResubmits = 0;  // throttled submissions of the file set aside before

    // Fills the gateway's fields of `pending` (ids, addresses, section, and the route's
    // CommandTimeout as its time-out) and clears the library's, ready for a submission.
    void PrepareRecord(const std::string& section, const std::string& gatewayId,
                       const std::string& destination, const std::string& source,
                       unsigned timeoutSeconds);
};

class SubmitWindow {
public:
    // `throttleForQueueFull`: 0x14 counts as throttling as 0x58 does.
    SubmitWindow(const RouteIdentity& route, unsigned size, bool throttleForQueueFull);
    // Stops the helpers. Entries still queued (only when a drain was cut short) are leaked on
    // purpose when the library may still hold them; finished ones are released.
    ~SubmitWindow();
    SubmitWindow(const SubmitWindow&) = delete;
    SubmitWindow& operator=(const SubmitWindow&) = delete;

    unsigned Size() const;
    // Entries submitted and not yet handled.
    size_t Outstanding() const;
    // Nothing outstanding or being handled.
    bool Settled() const;
    void SetPolicy(const FailurePolicy& policy);

    // Starts `count` ThreadSmppSubmitAsyncHelper threads and waits up to 60 s, in 1 s steps,
    // until one runs. False when none came up (the route thread then handles results itself).
    bool StartHelpers(unsigned count);
    // Tells the helpers to stop, wakes them and waits up to 15 s for them to end.
    void StopHelpers();
    bool HasHelpers() const;

    // Queues a submitted entry (the library holds its record now).
    void Add(std::unique_ptr<WindowEntry> entry);
    // Handles the results of up to `max` completed entries; returns how many.
    size_t ProcessCompleted(size_t max);
    // After a call that may have completed entries: wakes a helper, or handles them here.
    void Collect();
    // The same after a submission, when the route thread goes on sending: a helper is woken only
    // once a batch of results (an eighth of the window) waits at the front of the window, so it
    // handles them together; each wake-up costs the sending thread a system call. Whatever is
    // left is collected when the window is full, at the end of the pass, or by the helper's own
    // periodic look.
    void CollectBatch();
    // Waits up to `ms` for room news (a result handled); true when woken.
    bool WaitForNews(unsigned ms);
    // The link is gone: marks every outstanding record abandoned, so the next yield expires it.
    void AbandonAll();

    // A file the SMSC throttled, set aside unchanged with its claim and lock released, to be
    // submitted again after SMPPThrottleErrorDelay (by the route thread: NoteThrottled).
    struct ThrottledFile {
        std::string name;
        unsigned attempts = 0;  // its throttled submissions set aside so far, this one included
    };
    // The files set aside since the last call. A throttling answer sets a file aside while it
    // has had fewer than kMaxThrottleResubmits such submissions and neither the
    // reject list nor its age make the failure final; otherwise it takes the normal retry.
    std::vector<ThrottledFile> TakeThrottled();

    // Successes handled since the last call.
    unsigned TakeSent();
    // Answers of the SMSC handled since the last call (any command_status; the library's own
    // results -1 to -3 are none).
    unsigned TakeAnswers();
    // True once after a failure result was handled (the link is tested then).
    bool TakeFailure();
    // True once after a throttling result was handled.
    bool TakeThrottleNotice();

    // Handles the result of one completed entry (used by ProcessCompleted; also for results known
    // at once when the submission itself failed).
    void HandleResult(std::unique_ptr<WindowEntry> entry, int status);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace msgrelay::routing
