// The events that wake the inbound threads when a file of their kind is written.
//
// Each event is auto-reset: one Set wakes one waiting thread. A thread that takes a wake meant
// for a file it does not scan would leave that file waiting until its owner's idle wait ends, so
// only threads that scan the same files may share an event.
#pragma once

#include "app/gateway_state.h"
#include "inbound/inbound_threads.h"
#include "platform/auto_reset_event.h"

namespace msgrelay::app {

// The event the inbound threads of `kind` wait on.
platform::AutoResetEvent& InboundWakeOf(GatewayState& state, inbound::InboundThreadKind kind);

// Hands the events to the inbound writers, so a new file wakes the threads of its kind.
void InstallInboundWakeEvents(GatewayState& state);

// Sets every event, so that waiting threads see shutdown at once.
void SetAllInboundWakeEvents(GatewayState& state);

}  // namespace msgrelay::app
