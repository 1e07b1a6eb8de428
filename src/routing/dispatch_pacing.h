// Two decisions a sending route thread takes from what the SMSC answers: how long to hold its
// submissions after the SMSC throttled, and when an SMSC that owes answers is given up.
//
// Throttling (0x58, or 0x14 with ThrottleForQFull). A throttled message is set aside for
// SMPPThrottleErrorDelay and submitted again once that has passed; meanwhile the route goes on
// with its other messages. The route as a whole holds its submissions for one delay when the
// SMSC throttles; during that pause and for one delay after it, further throttling answers set
// only their own message aside. So messages the SMSC throttles again and again hold the others
// back for one delay at a stretch and for half the time at most, while an SMSC that throttles
// everything still gets a pause of the delay it asks for every other delay.
//
// A stuck SMSC. The route counts the time for which the SMSC has owed it an answer to a
// submission without answering any: from the first submission after the last answer (or from
// that answer, while older submissions are still outstanding). Submissions the library gave up
// as lost do not count as answers. Once that time reaches the route's CommandTimeout the link
// is given up at once, and nothing more is submitted into it: neither the rest of a window nor
// an enquire_link that would wait a second CommandTimeout.
//
// Times are milliseconds of platform::MonotonicMs.
#pragma once

#include <cstdint>
#include <string>

namespace msgrelay::routing {

class ThrottlePause {
public:
    // A throttling answer at `now`: the time until which the route holds its submissions, or 0
    // when it goes on (a pause is under way, or ended less than one delay ago).
    uint64_t Throttled(uint64_t now, uint64_t delayMs);

private:
    uint64_t pauseEnd_ = 0;  // 0: never paused
};

class SubmissionWatch {
public:
    // A submission went out at `now`.
    void Submitted(uint64_t now);
    // The SMSC answered a submission (any command_status) at `now`; `outstanding`: submissions
    // still waiting for their answers.
    void Answered(uint64_t now, bool outstanding);
    // Nothing is owed any more (the session ended).
    void Clear() { owed_ = false; }
    // True once the SMSC has owed an answer for `timeoutMs` or longer at `now`.
    bool Overdue(uint64_t now, uint64_t timeoutMs) const;

private:
    bool owed_ = false;
    uint64_t owedSince_ = 0;
};

// The route's CommandTimeout in milliseconds: 120 s when unset or not a positive number, as the
// library reads it.
uint64_t CommandTimeoutMs(const std::string& routeId);

}  // namespace msgrelay::routing
