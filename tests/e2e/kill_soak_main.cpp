// kill_soak: the kill -9 soak at any size, printing its figures (bench/kill_soak.sh runs it at
// full size). Usage: kill_soak [--messages N] [--kills K] [--window W] [--timeout SECONDS]
// Exit status 0 when nothing was lost, no kill cost more than the window (1 without one),
// nothing was sent twice by one run and nothing was left behind; 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/kill_soak.h"

int main(int argc, char** argv) {
    using msgrelay::testing::SoakOptions;
    SoakOptions options;
    options.messages = 100000;
    options.kills = 15;
    options.windowSize = 100;
    options.timeout = std::chrono::seconds(1800);
    options.smscPeer = MSGRELAY_SMSC_PEER;
    options.progress = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
        if (flag == "--messages") {
            options.messages = value;
        } else if (flag == "--kills") {
            options.kills = static_cast<unsigned>(value);
        } else if (flag == "--window") {
            options.windowSize = static_cast<unsigned>(value);
        } else if (flag == "--timeout") {
            options.timeout = std::chrono::seconds(value);
        } else {
            std::fprintf(stderr, "unknown flag %s\n", argv[i]);
            return 2;
        }
    }
    const auto result = msgrelay::testing::RunKillSoak(options);
    msgrelay::testing::PrintSoakResult(options, result, stdout);
    bool good = result.finished && result.lost == 0 && result.duplicatedWithinARun == 0 &&
                result.leftovers.empty();
    const size_t perKill = options.windowSize > 0 ? options.windowSize : 1;
    for (const size_t duplicates : result.duplicatesPerKill) {
        good = good && duplicates <= perKill;
    }
    return good ? 0 : 1;
}
