// The windows of outstanding requests: client submissions (SMPPSubmitMessageAsync) and the
// server's deliver_sm to its clients (SMPPServerSubmitMessageNew).
//
// Each window is 256 buckets chosen by the descriptor's low byte, each with its own lock and an
// intrusive list (the records' `next`) in send order. Entries are matched by connection
// generation (connection_registry.h) and sequence number, never by the bare descriptor: a
// response on a new socket that reuses a closed one's descriptor never completes an entry that
// was sent on the old one.
//
// Completing an entry: its status (and for a submit its SMSC message id) is written, the debug
// line and receipt tracking are done, then `complete` is set with a release store and last the
// record's onComplete is called. From the release store on the gateway may free the record, so
// nothing after it reads the record. Logging, tracking and onComplete run outside every lock.
//
// Records are owned by the gateway; the window only links them. A record must stay allocated
// until it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "smpp/pdulink.h"

namespace msgrelay::smpp {

// How long a deliver_sm to a client may stay unanswered before it completes with -3.
inline constexpr long long kDeliverWindowTimeoutSeconds = 120;

// Appends a filled record (socket, sequence number, generation and submit time set, complete 0)
// at the tail of its bucket. Called before the PDU is sent, so a fast response always finds it.
void AppendToSubmitWindow(SmppPendingSubmit* record);
// Unlinks a record whose send failed. False when it is no longer in the window: then it has
// already been completed (expired as abandoned, or answered) and may be freed at any moment, so
// the caller must not touch it again.
bool RemoveFromSubmitWindow(SmppPendingSubmit* record);

// Called by the reader for submit_sm_resp, data_sm_resp and generic_nack (`pdu` the whole PDU,
// header included), and by SMPPYield with an empty span.
//
// With a PDU: completes the entry of this connection whose sequence number the PDU carries,
// with the PDU's command_status (a generic_nack with status 0 completes it with ESME_RSYSERR;
// a submit response's message_id is kept when the status is 0). Entries met in the same walk
// that are abandoned, or of this descriptor and older than their timeoutSeconds, are expired
// with -3 in the same call; the response still completes its own entry. Returns 1 when the PDU
// completed an entry, 0 when it matched none (the reader then treats it as unmatched).
//
// Without a PDU: expires every abandoned or timed-out entry of the bucket; returns 0.
//
// Tracking: a submit completed with status 0, a non-empty section, gateway message id and SMSC
// message id is recorded with SMSCMessageIdAdd when [SMSGW] TrackSMPPReceiptsAlways is on
// (default Yes), or TrackSMPPReceipts is on (default Yes) and a receipt was requested.
int CheckSmppSubmitAsyncQ(int socket, std::span<const uint8_t> pdu);

// The submit time (seconds since the epoch) of the oldest submission of the connection at
// `socket` still waiting for its response; 0 when none waits.
long long OldestUnansweredSubmit(int socket);

// Completes with -3 every submission of `socket` sent at or before `sentAtOrBefore` (seconds
// since the epoch) that is still waiting, as if it had timed out: for submissions an SMSC has
// plainly lost, since it answered a later request. Returns how many.
size_t ExpireUnansweredSubmits(int socket, long long sentAtOrBefore);

// The server deliver window: the same rules for deliver_sm_resp, data_sm_resp and generic_nack,
// a fixed time-out of kDeliverWindowTimeoutSeconds and no tracking.
void AppendToDeliverWindow(SmppPendingDeliver* record);
bool RemoveFromDeliverWindow(SmppPendingDeliver* record);
int CheckSmppServerAsyncQ(int socket, std::span<const uint8_t> pdu);

}  // namespace msgrelay::smpp
