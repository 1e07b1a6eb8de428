/*
 * Tracks, per reader call, whether an SMSC that owes answers has gone silent, using a LinkLiveness
 * that persists across calls on the same connection. The reader calls Heard for each PDU that
 * arrives, Check (or FinalCheck at the end of its wait) to probe or drop, and MaxWaitMs to bound
 * its next wait. Measure starts the silence at the oldest thing owed an answer (the call's own
 * submission or the oldest windowed one), or at the last PDU heard if that is later. Probes are
 * enquire_links held oldest first in a fixed array. An answer settles that probe and the older
 * ones and expires submissions sent before it; CommandTimeout of silence with a probe out shuts
 * the socket down.
 */
#include "smpp/link_liveness.h"

#include <sys/socket.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "smpp/async_window.h"
#include "smpp/client_session.h"
#include "smpp/connection_registry.h"
#include "smpp/link_io.h"
#include "smpp/pdu_codec.h"
#include "smpp/pdu_types.h"
#include "smpp/sequence_numbers.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kSource = "WaitForResponseSMPP";
constexpr uint32_t kMinProbeIntervalMs = 1000;
constexpr uint32_t kMinLookMs = 10;

// Tick order, modulo 2^32.
bool Before(uint32_t a, uint32_t b) {
    // The wrapped difference read as signed puts a before b when it lies less than 2^31 ms behind,
    // so ordering survives the tick counter wrapping: a=0xFFFFFFF0, b=0x10 gives 0xFFFFFFE0, which
    // is -32, so a is before b.
    return static_cast<int32_t>(a - b) < 0;
}

long long NowSeconds() {
    return static_cast<long long>(std::time(nullptr));
}

}  // namespace

SilenceWatch::SilenceWatch(const Link& link, std::string_view section, LinkLiveness& state,
                           bool waitsForSubmission, uint32_t startTick)
    : link_(link),
      section_(section),
      state_(state),
      waitsForSubmission_(waitsForSubmission),
      startTick_(startTick) {
    // Only the first watch on a connection seeds lastHeard; later calls keep the tick of the last
    // PDU actually heard, so silence is measured across calls.
    if (!state_.started) {
        state_.started = true;
        state_.lastHeard = startTick;
    }
}

int SilenceWatch::CommandTimeoutMs() {
    // -1 marks the value as not yet read, so CommandTimeoutSeconds is asked at most once per
    // watch.
    if (commandTimeoutMs_ < 0) {
        commandTimeoutMs_ = CommandTimeoutSeconds(section_) * 1000;
    }
    return commandTimeoutMs_;
}

int SilenceWatch::ProbeIntervalMs() {
    // A CommandTimeout of 30 s gives 7500 ms; 2 s gives 500, which is raised to 1000.
    return std::max(static_cast<int>(kMinProbeIntervalMs), CommandTimeoutMs() / 4);
}

bool SilenceWatch::Heard(const PduHeader& header, uint32_t now) {
    state_.lastHeard = now;
    const bool answer = header.command_id == command::kEnquireLinkResp ||
                        header.command_id == command::kGenericNack;
    size_t index = 0;
    // A linear search by sequence number; index ends at probesOut when no probe matches.
    while (index < state_.probesOut && state_.probes[index].sequence != header.sequence_number) {
        ++index;
    }
    // Every PDU refreshes lastHeard, but only an enquire_link_resp or generic_nack that matches a
    // probe is consumed here.
    if (!answer || index == state_.probesOut) {
        return false;
    }
    const LinkLiveness::Probe probe = state_.probes[index];
    // This probe and the older ones are settled; newer ones may still be answered.
    std::move(state_.probes.begin() + index + 1, state_.probes.begin() + state_.probesOut,
              state_.probes.begin());
    // With probesOut 3 and index 1, probes[2] moves to probes[0] and probesOut becomes 1.
    state_.probesOut -= index + 1;
    LinkLogF(link_, kSource, "SMPP Debug:  the SMSC answered enquire_link %u after %u ms",
             probe.sequence, now - probe.sentTick);

    // What went out before the probe and is still unanswered was lost. Submit times are whole
    // seconds: the second of the probe itself is left for the next probe to judge.
    const int intervalMs = ProbeIntervalMs();
    // Probe sent in second 100, now 110, interval 7500: 110-7=103, the minimum is 100, and the
    // cutoff is 99. Submissions from second 99 or earlier expire; those from second 100 wait.
    const long long cutoff = std::min(probe.sentTime, NowSeconds() - intervalMs / 1000) - 1;
    if (const size_t lost = ExpireUnansweredSubmits(link_.socket, cutoff); lost != 0) {
        LinkLogF(link_, kSource,
                 "SMPP Debug:  %zu windowed submissions sent before it stay unanswered: lost",
                 lost);
    }
    // The call's own submission counts as lost only when the probe went out at or after the call
    // began and the call has already waited a full probe interval.
    if (waitsForSubmission_ && !Before(probe.sentTick, startTick_) &&
        now - startTick_ >= static_cast<uint32_t>(intervalMs)) {
        LinkLog(link_, kSource,
                "SMPP Debug:  the submission sent before it stays unanswered: lost");
        // From here on Check returns kAwaitedLost and MaxWaitMs returns 0.
        awaitedLost_ = true;
    }
    return true;
}

SilenceWatch::Silence SilenceWatch::Measure(uint32_t now) {
    bool outstanding = waitsForSubmission_;
    uint32_t since = startTick_;
    // The whole-second send time is turned into a tick by subtracting its age in ms from now.
    if (const long long oldest = OldestUnansweredSubmit(link_.socket); oldest != 0) {
        // Whole seconds: taken as sent at the end of its second, so a probe is never early.
        const long long age = std::clamp(NowSeconds() - oldest - 1, 0LL, 86400LL);
        const uint32_t tick = now - static_cast<uint32_t>(age * 1000);
        // Keeps the older of the call's start and the oldest windowed submission.
        if (!outstanding || Before(tick, since)) {
            since = tick;
        }
        outstanding = true;
    }
    Silence silence;
    if (!outstanding) {
        return silence;
    }
    if (Before(since, state_.lastHeard)) {
        since = state_.lastHeard;
    }
    silence.watching = true;
    // A since later than now yields 0 instead of a wrapped, huge silence.
    silence.ms = Before(now, since) ? 0 : now - since;
    return silence;
}

SilenceWatch::Verdict SilenceWatch::Check(uint32_t now, int* linkError) {
    if (awaitedLost_) {
        return Verdict::kAwaitedLost;
    }
    // Nothing can fall due within a second of hearing from the SMSC, nor before the time an
    // earlier look found; both keep a busy link's checks to a comparison.
    if (now - state_.lastHeard < kMinProbeIntervalMs ||
        (state_.lookScheduled && Before(now, state_.nextLook))) {
        return Verdict::kWait;
    }
    const Silence silence = Measure(now);
    state_.lookScheduled = true;
    if (!silence.watching) {
        // Nothing is owed an answer: look again in a second.
        state_.nextLook = now + kMinProbeIntervalMs;
        return Verdict::kWait;
    }
    const uint32_t interval = static_cast<uint32_t>(ProbeIntervalMs());
    const uint32_t timeout = static_cast<uint32_t>(CommandTimeoutMs());
    // Dropping needs both a probe out and a full CommandTimeout of silence; silence without a
    // probe only leads to a probe.
    if (state_.probesOut != 0 && silence.ms >= timeout) {
        Drop(silence.ms, linkError);
        return Verdict::kDead;
    }
    const bool probeDue =
        silence.ms >= interval &&
        (state_.probesOut == 0 || now - state_.probes[state_.probesOut - 1].sentTick >= interval);
    if (probeDue) {
        SendProbe(now, silence.ms, linkError);
        // A failed send leads to Drop, which empties probesOut; at kMaxProbes, SendProbe removes
        // one probe before adding one, so a successful send always leaves probesOut non-zero.
        if (state_.probesOut == 0) {
            return Verdict::kDead;  // the probe could not be sent
        }
    }
    // The next thing that can fall due: a probe, or the end of CommandTimeout.
    uint32_t wait = silence.ms < interval ? interval - silence.ms : interval;
    if (state_.probesOut != 0) {
        const uint32_t sinceProbe = now - state_.probes[state_.probesOut - 1].sentTick;
        // Interval 7500 with the newest probe 2000 ms old gives 5500; silence 28000 of a 30000
        // timeout then lowers this to 2000.
        wait = sinceProbe < interval ? interval - sinceProbe : kMinLookMs;
        if (silence.ms < timeout) {
            wait = std::min(wait, timeout - silence.ms);
        }
    }
    // The floor of kMinLookMs keeps a zero wait from turning into a busy loop.
    state_.nextLook = now + std::max(wait, kMinLookMs);
    return Verdict::kWait;
}

SilenceWatch::Verdict SilenceWatch::FinalCheck(uint32_t now, int* linkError) {
    // Clearing the schedule bypasses the nextLook gate, but Check still waits out the second after
    // hearing from the SMSC.
    state_.lookScheduled = false;
    return Check(now, linkError);
}

int SilenceWatch::MaxWaitMs(uint32_t now) const {
    if (awaitedLost_) {
        return 0;
    }
    if (!state_.lookScheduled) {
        // Before any look has been made, the caller waits at most a second.
        return static_cast<int>(kMinProbeIntervalMs);
    }
    // Read as signed, a nextLook already past gives a negative value, which is raised to 10 ms.
    const int32_t until = static_cast<int32_t>(state_.nextLook - now);
    return std::max<int32_t>(until, static_cast<int32_t>(kMinLookMs));
}

void SilenceWatch::SendProbe(uint32_t now, uint32_t silentMs, int* linkError) {
    // When full, the oldest probe is shifted out.
    if (state_.probesOut == LinkLiveness::kMaxProbes) {
        // Only the newest are kept; an answer to an older one is then an unmatched response.
        std::move(state_.probes.begin() + 1, state_.probes.end(), state_.probes.begin());
        --state_.probesOut;
    }
    const uint32_t sequence = ProcessSequenceNumbers().Next(ConnectionGeneration(link_.socket));
    const std::vector<uint8_t> pdu = EncodeHeaderOnly(command::kEnquireLink, 0, sequence);
    LinkLogF(link_, kSource,
             "SMPP Debug:  nothing from the SMSC for %u ms while it owes answers, sending "
             "enquire_link %u",
             silentMs, sequence);
    LinkDumpSent(link_, pdu);
    // A short send counts as a failure, as does -1.
    if (SendData(link_, pdu) != static_cast<int>(pdu.size())) {
        Drop(silentMs, linkError);
        return;
    }
    // Recorded only after a complete send; the wall-clock second later becomes Heard's expiry
    // cutoff.
    state_.probes[state_.probesOut++] = {sequence, now, NowSeconds()};
}

void SilenceWatch::Drop(uint32_t silentMs, int* linkError) {
    LinkLogF(link_, kSource,
             "SMPP Debug:  no answer from the SMSC for %u ms (CommandTimeout %d s), link dropped",
             silentMs, CommandTimeoutMs() / 1000);
    // SHUT_RDWR makes the reader's next receive end without closing the descriptor.
    shutdown(link_.socket, SHUT_RDWR);
    // Clearing probes and the schedule lets a later watch on this connection start afresh.
    state_.probesOut = 0;
    state_.lookScheduled = false;
    if (linkError != nullptr) {
        *linkError = 1;
    }
}

}  // namespace msgrelay::smpp
