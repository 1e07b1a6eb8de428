// msgrelay check: reports every problem of SMSGW.INI and MMSC.INI (config_check.h), one per
// line with file and line number. Exit 0 when there is none, 1 otherwise. Warnings (settings
// that work but leave something open) go to standard error and do not change the exit status.
#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/config_check.h"
#include "cli/option_parser.h"
#include "core/directories.h"

namespace msgrelay::cli {

int RunCheck(const Arguments& args) {
    int status = kExitUsage;
    if (!ParseOptions(args, {}, "", 0, 0, &status)) {
        return status;
    }
    const std::string directory = ProgramDataDirectory();
    for (const ConfigProblem& warning : CheckSettingsWarnings(directory)) {
        fprintf(stderr, "warning: %s\n", warning.Describe().c_str());
    }
    const auto problems = CheckSettingsFiles(directory);
    for (const ConfigProblem& problem : problems) {
        printf("%s\n", problem.Describe().c_str());
    }
    if (problems.empty()) {
        printf("%sSMSGW.INI and MMSC.INI: no problems found\n", directory.c_str());
        return kExitOk;
    }
    printf("%zu problem%s found in %s\n", problems.size(), problems.size() == 1 ? "" : "s",
           directory.c_str());
    return kExitFailure;
}

}  // namespace msgrelay::cli
