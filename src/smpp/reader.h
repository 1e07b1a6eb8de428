// WaitForResponseSMPP: reads PDUs from a link until the awaited response arrives, answering and
// dispatching everything else the peer sends meanwhile (enquire_link, unbind, inbound messages,
// windowed responses, client submissions, binds).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "smpp/link.h"

namespace msgrelay::smpp {

enum class ReaderMode : uint8_t {
    kClient = 0,              // ESME session with an SMSC
    kServerBound = 1,         // the gateway's server with a bound client
    kServerAwaitingBind = 2,  // the gateway's server before the client's bind
};

// The request whose response is awaited; both 0 when nothing is awaited.
struct AwaitedRequest {
    uint32_t commandId = 0;
    uint32_t sequenceNumber = 0;
};

// Returns 1 when the awaited response (or in kServerAwaitingBind a bind request) is in
// `response` (the whole PDU, header included), else 0. The awaited response is the response
// to `request` with its sequence number, or a generic_nack with it; read its result with
// ResponseStatus (reader_answers.h), which never reports a nack as success.
// `timeoutSeconds` 0 processes what is pending and returns, at the latest after more than 5
// counted PDUs (inbound messages, windowed responses; more than 3 in kServerBound).
// `linkError`, when given, is set to 1 on a socket error or a broken stream (a command_length
// outside 16..4096, a PDU cut off by the peer or not complete within 15 seconds), so the caller
// drops the link; the socket has then been shut down, so callers without `linkError` find the
// link down at their next check. A peer that closed between PDUs or unbound leaves it alone:
// the next link check reports the link down. `clientName` (kServerBound) is passed to the
// server-side submission handling.
//
// In kClient mode the call also watches an SMSC that owes answers (link_liveness.h): it sends
// enquire_links into a silence, drops the link (linkError, socket shut down) when the silence
// reaches CommandTimeout, and returns 0 early when the SMSC answered such an enquire_link but not
// the awaited submission sent before it.
int WaitForResponseSMPP(const Link& link, std::string_view section, AwaitedRequest request,
                        std::vector<uint8_t>& response, int timeoutSeconds, ReaderMode mode,
                        std::string_view clientName, int* linkError);

}  // namespace msgrelay::smpp
