// msgrelay: the SMS and MMS gateway. `msgrelay [options] [command]`: without a command it runs
// the gateway, configured in SMSGW.INI and MMSC.INI under the program-data directory
// ($MSGRELAY_HOME, or --home); the commands (check, send, status, requeue, stop, user) work on
// the same data directory. `msgrelay --help` lists them.
#include "app/gateway.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
    return msgrelay::cli::Main(argc, argv, msgrelay::app::RunGateway);
}
