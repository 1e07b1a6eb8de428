// The kill -9 soak: the real msgrelay drains a full queue over one SMPP route to node-smpp
// (tests/peers/smsc.mjs) while it is killed with SIGKILL again and again and started again at
// once, and every submission the SMSC saw is counted afterwards.
//
// What a kill may cost is bounded: the files whose submissions were in flight (at most the
// route's window, one without a window) are sent again by the next run, because their deletion
// had not happened yet. Nothing may be lost, nothing may be sent twice by one run, and no
// writer's hidden temporary may be left once the last run has done its start-up clean-up.
//
// Used by the reliability test (a few thousand messages) and by the kill_soak program that
// bench/kill_soak.sh runs at full size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace msgrelay::testing {

struct SoakOptions {
    size_t messages = 3000;
    unsigned kills = 3;
    unsigned windowSize = 0;   // the route's WindowSize
    std::string smscPeer;      // path of smsc.mjs
    std::chrono::seconds timeout{120};  // for the whole run
    bool progress = false;     // a line on stderr per kill
};

struct SoakResult {
    bool finished = false;  // every run went as planned (see `failure` otherwise)
    std::string failure;
    size_t queued = 0;
    size_t submissions = 0;            // submit_sm the SMSC received
    size_t lost = 0;                   // queued messages never submitted
    size_t duplicated = 0;             // submissions beyond the first of each message
    size_t duplicatedWithinARun = 0;   // of those, sent twice by the same run of the gateway
    std::vector<size_t> duplicatesPerKill;  // sent again after kill i, first sent before it
    std::vector<size_t> submittedPerRun;    // submissions in each run (kills + 1 runs)
    std::vector<std::string> leftovers;     // queue files and writer temporaries left at the end
    int lastExitStatus = -1;  // wait status of the final, clean stop
    uint64_t countedSent = 0;  // the gateway's SMSSENT counter (this year's file) at the end
    double seconds = 0;
};

SoakResult RunKillSoak(const SoakOptions& options);

// The figures, one per line: lost, duplicated, per kill, leftovers, time.
void PrintSoakResult(const SoakOptions& options, const SoakResult& result, std::FILE* out);

}  // namespace msgrelay::testing
