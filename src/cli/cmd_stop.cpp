// msgrelay stop: sets the stop byte of the running gateway of this instance and waits until it
// has shut down in order, as a service manager would.
#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/instance_probe.h"
#include "cli/option_parser.h"
#include "platform/instance_section.h"

namespace msgrelay::cli {
namespace {

const std::vector<CommandOption> kOptions = {
    {"timeout", true, "SECONDS", "how long to wait for the gateway to end (default 60)"},
};

}  // namespace

int RunStop(const Arguments& args) {
    int status = kExitUsage;
    // Stop takes no operands (minimum and maximum both 0); when parsing fails or ends early, the
    // status ParseOptions stored is returned, kExitUsage unless it set another.
    const auto options = ParseOptions(args, kOptions, "", 0, 0, &status);
    if (!options) {
        return status;
    }
    char* end = nullptr;
    const std::string timeoutText = options->Value("timeout").value_or("60");
    // strtoul wraps a negative text, so "-1" reads as ULONG_MAX and fails the upper bound; "90s"
    // leaves end at 's' and "0" fails the lower bound, so only 1 to 86400 pass.
    const unsigned long seconds = strtoul(timeoutText.c_str(), &end, 10);
    if (timeoutText.empty() || *end != '\0' || seconds == 0 || seconds > 86400) {
        fprintf(stderr, "msgrelay stop: --timeout needs a number of seconds (1 to 86400)\n");
        return kExitUsage;
    }
    const std::string name = platform::InstanceSectionName();
    const GatewayInstance instance(name, true);
    // The stop byte is written only when a gateway of this instance is running, and its pid is
    // kept so the wait below watches that process.
    const auto pid = instance.RunningPid();
    if (!pid) {
        fprintf(stderr, "msgrelay stop: no gateway is running as instance %s\n", name.c_str());
        return kExitFailure;
    }
    if (!instance.RequestStop()) {
        fprintf(stderr, "msgrelay stop: cannot write the stop byte of instance %s\n", name.c_str());
        return kExitFailure;
    }
    printf("stopping the gateway (pid %d)...\n", static_cast<int>(*pid));
    // Flushed so the line shows before the possibly long wait, even when stdout is a pipe.
    fflush(stdout);
    // At most 86400 s, that is 86,400,000 ms, which fits a 32-bit unsigned.
    if (!instance.WaitUntilStopped(*pid, static_cast<unsigned>(seconds * 1000))) {
        fprintf(stderr, "msgrelay stop: the gateway (pid %d) is still running after %lu s\n",
                static_cast<int>(*pid), seconds);
        return kExitFailure;
    }
    printf("stopped\n");
    return kExitOk;
}

}  // namespace msgrelay::cli
