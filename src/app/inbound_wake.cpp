/*
 * Maps each inbound thread kind to one of three auto-reset events held in GatewayState, hands all
 * three to the inbound writers, and sets them together so that every waiting thread wakes at
 * shutdown.
 */
#include "app/inbound_wake.h"

#include "inbound/process_inbound.h"

namespace msgrelay::app {

platform::AutoResetEvent& InboundWakeOf(GatewayState& state, inbound::InboundThreadKind kind) {
    switch (kind) {
        case inbound::InboundThreadKind::kMessages:
        case inbound::InboundThreadKind::kMessagesAndSegments:
            return state.inboundSmsEvent;
        case inbound::InboundThreadKind::kReceipts:
            return state.inboundReceiptEvent;
        case inbound::InboundThreadKind::kUnresolvedReceipts:
            break;
    }
    // kUnresolvedReceipts breaks out of the switch to reach this return, and so does any value
    // that no case lists.
    return state.inboundUnresolvedReceiptEvent;
}

void InstallInboundWakeEvents(GatewayState& state) {
    inbound::SetInboundWakeEvents(&state.inboundSmsEvent, &state.inboundReceiptEvent,
                                  &state.inboundUnresolvedReceiptEvent);
}

void SetAllInboundWakeEvents(GatewayState& state) {
    state.inboundSmsEvent.Set();
    state.inboundReceiptEvent.Set();
    state.inboundUnresolvedReceiptEvent.Set();
}

}  // namespace msgrelay::app
