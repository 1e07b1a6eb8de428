// Watching an SMSC that has gone silent while it owes the gateway answers.
//
// A client link is watched while something on it waits for an answer: a submission whose
// response a call is waiting for, or windowed submissions. Once nothing at all has come from the
// SMSC for a quarter of the route's CommandTimeout (at least a second), an enquire_link goes out
// without waiting for it, and another after each further such interval of silence. When the
// silence reaches CommandTimeout with an enquire_link unanswered, the SMSC is taken for dead: the
// socket is shut down and the reader reports a link error, so the route connects again after
// CommandTimeout instead of after one time-out per outstanding wait.
//
// An SMSC that answers such an enquire_link is alive again. Submissions it left unanswered
// although they went out before that enquire_link and have waited at least the probe interval
// are taken as lost (an SMSC answers in order, and the probe only went out after a silence):
// windowed ones complete with -3 at once, and a call waiting for one gives up, so the route
// sends them again and goes on instead of waiting out their time-out.
//
// The state lives with the connection's read-ahead buffer and, like it, is used only by the
// thread that reads the connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "smpp/link.h"

namespace msgrelay::smpp {

struct PduHeader;

// Per connection, across library calls.
struct LinkLiveness {
    // An enquire_link of ours waiting for its answer.
    struct Probe {
        uint32_t sequence = 0;
        uint32_t sentTick = 0;
        long long sentTime = 0;  // seconds since the epoch
    };
    // With one probe per quarter of CommandTimeout at most four are out before the link is
    // dropped; an answer to any of them shows the SMSC alive.
    static constexpr size_t kMaxProbes = 4;

    bool started = false;    // lastHeard is set
    uint32_t lastHeard = 0;  // tick at which the last PDU came from the peer
    std::array<Probe, kMaxProbes> probes{};
    size_t probesOut = 0;        // probes[0..probesOut), oldest first
    bool lookScheduled = false;  // nothing can fall due before nextLook
    uint32_t nextLook = 0;
};

// One reader call's watch on its link (client mode).
class SilenceWatch {
public:
    // `waitsForSubmission`: the call waits for the response to a submission it sent when the
    // call began (`startTick`).
    SilenceWatch(const Link& link, std::string_view section, LinkLiveness& state,
                 bool waitsForSubmission, uint32_t startTick);

    // A PDU arrived from the peer. True when it is the answer to our enquire_link: the caller
    // has nothing more to do with it.
    bool Heard(const PduHeader& header, uint32_t now);

    enum class Verdict : uint8_t {
        kWait,         // go on reading
        kAwaitedLost,  // the SMSC answered a later request: stop waiting for the submission
        kDead,         // silent for CommandTimeout: the link was shut down, *linkError set
    };
    // Sends an enquire_link when one is due and judges the silence. Cheap when nothing is due.
    Verdict Check(uint32_t now, int* linkError);

    // Check at the end of the call's wait, whatever an earlier look scheduled.
    Verdict FinalCheck(uint32_t now, int* linkError);

    // How long the caller may wait for the next PDU before calling Check again.
    int MaxWaitMs(uint32_t now) const;

private:
    struct Silence {
        bool watching = false;  // something waits for an answer
        uint32_t ms = 0;        // nothing heard for this long while it waited
    };
    Silence Measure(uint32_t now);
    int CommandTimeoutMs();
    int ProbeIntervalMs();
    void SendProbe(uint32_t now, uint32_t silentMs, int* linkError);
    void Drop(uint32_t silentMs, int* linkError);

    const Link& link_;
    std::string_view section_;
    LinkLiveness& state_;
    const bool waitsForSubmission_;
    const uint32_t startTick_;
    int commandTimeoutMs_ = -1;  // read on first need
    bool awaitedLost_ = false;
};

}  // namespace msgrelay::smpp
