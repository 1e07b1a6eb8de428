// The inbound threads: they walk the inbound directory (and its overflow subdirectories) for
// the files of their kind and deal with each one, while ReceiveSMS is on.
//
//   kind 1  "*.IN"   inbound messages, and after each pass the recombination of segments
//   kind 0  "*.IN"   inbound messages (further threads when commands are slow)
//   kind 2  "*.REC"  receipts that carry the gateway's own message id
//   receipts "*.RCT" receipts whose id is still the SMSC's (ThreadProcessInboundReceipts)
//
// A file is claimed (exclusive flock, so two threads never work on one file), loaded, and, when
// it failed before, taken only once the "2Way" retry schedule says it is due. What became of it
// decides its end: done (deleted; archived as ".SMS" first when no command took it), set aside
// as a segment (deleted), failed (its [ErrorDetail] counts the attempt; at the "2Way"
// RetryMaxAttempts it is archived as ".BAD" and deleted), failed without an answer from a
// command's server (counted up to that limit but never given up), or given up at once
// (archived as ".BAD"). A pass that found nothing to do waits up to 2 seconds for the event
// new files of its kind signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inbound/two_way.h"
#include "platform/auto_reset_event.h"

namespace msgrelay::inbound {

enum class InboundThreadKind {
    kMessages,              // 0
    kMessagesAndSegments,   // 1
    kReceipts,              // 2
    kUnresolvedReceipts,    // ThreadProcessInboundReceipts
};

// The retry class of inbound files (its keys are read as a route's: [SMSGW] unless a section
// of that name sets them).
inline constexpr const char* kTwoWayRetryClass = "2Way";

// One pass of a thread of `kind` at `now` (seconds since the epoch): every due file of its
// pattern, then (kind 1) recombination. The number of files dealt with. Nothing while
// ReceiveSMS is off.
size_t RunInboundPass(InboundThreadKind kind, TwoWayWorker& worker, int64_t now);

// The thread bodies; they return at shutdown. `wake` is the event new files of the kind signal
// (the inbound event for kinds 0 and 1, the receipt event for the others); may be null.
void ThreadProcessInboundSMS(InboundThreadKind kind, platform::AutoResetEvent* wake);
void ThreadProcessInboundReceipts(platform::AutoResetEvent* wake);

}  // namespace msgrelay::inbound
