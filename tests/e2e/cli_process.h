// Runs the built msgrelay program once with a command line, as a person at a shell would, and
// hands back its exit status and what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace msgrelay::testing {

struct CliRun {
    std::vector<std::string> args;              // after the program name
    std::map<std::string, std::string> env;     // set on top of the test's environment
    std::vector<std::string> unset;             // removed from it
    std::string input;                          // standard input
    std::string cwd;                            // empty: the test's working directory
    std::optional<uid_t> uid;                   // run as this account (the test runs as root)
    std::string binary;                         // empty: the msgrelay of this build
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct CliResult {
    bool timedOut = false;  // killed at the time-out
    int exitStatus = -1;    // 0-255, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

CliResult RunCli(const CliRun& run);

// Shorthand: `msgrelay --home HOME args...` (and the instance when given).
CliResult RunMsgrelay(const std::string& home, const std::vector<std::string>& args,
                      const std::string& instance = {}, const std::string& input = {});

// `msgrelay check` on the data directory `home` finds nothing to report. Every end-to-end test
// that writes an SMSGW.INI calls it, so the check never flags a configuration the gateway is
// tested with.
void ExpectCleanCheck(const std::string& home);

}  // namespace msgrelay::testing
