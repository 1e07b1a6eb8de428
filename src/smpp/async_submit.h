// The windowed submit behind SMPPSubmitMessageAsync: builds the submit_sm / data_sm as the
// synchronous submit does, links the gateway's record into the submit window and sends, without
// waiting for the response (the reader completes the record when it comes).
#pragma once

#include <string_view>

#include "smpp/link.h"
#include "smpp/outbound_message.h"
#include "smpp/pdulink.h"

namespace msgrelay::smpp {

// Results:
//  0  the PDU was sent and the record is in the window; it completes later through
//     CheckSmppSubmitAsyncQ (status, smscMessageId, complete, onComplete). Also 0 when a send
//     failed but the record had meanwhile been completed through the window (expired as
//     abandoned): it has then been reported once already and must not be reported twice.
// -2  the link was down ("Connection is terminated unexpectedly"): the record is untouched.
// -2  the send failed or was short ("Error sending data during SMPPSubmitMessage"): the record
//     is out of the window with status -2 and complete 1.
//  other  the PDU could not be built or encoded: that command_status, in the record's status,
//     with complete 1; nothing was sent.
// When the result is not 0 the record is never linked and onComplete is not called: the caller
// learns the outcome from the result. A null record gives ESME_RSYSERR.
int SubmitMessageAsync(const Link& link, std::string_view section, const OutboundMessage& message,
                       SmppPendingSubmit* record);

}  // namespace msgrelay::smpp
