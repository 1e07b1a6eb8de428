// The command line: `msgrelay [options] [command [arguments]]`.
//
// Global options come before the command and are read with getopt_long; each command reads
// its own options the same way (option_parser.h). Without a command the program runs the
// gateway, as it always has. --home and --instance only set the environment variables the rest
// of the program already reads (MSGRELAY_HOME, MSGRELAY_INSTANCE), so a command and a gateway
// started with the same options see the same data directory and the same shared section.
#pragma once

#include <functional>

namespace msgrelay::cli {

// Exit statuses of the commands: success, a problem found or an operation that failed, and a
// command line that cannot be used (after the usage on standard error).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The product banner, "msgrelay <version>".
const char* ProductBanner();

// Parses the command line and runs what it asks for: --help and --version print and return 0
// without touching the data directory, an unknown option prints the usage to standard error
// and returns kExitUsage, a command runs and returns its status, and no command at all runs
// `runGateway`.
int Main(int argc, char** argv, const std::function<int()>& runGateway);

}  // namespace msgrelay::cli
