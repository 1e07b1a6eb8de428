// A command's own options, read with getopt_long from one table, so every command parses the
// same way and reports the same mistakes the same way.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace msgrelay::cli {

struct CommandOption {
    const char* name;       // long name, without "--"
    bool takesValue;        // --name VALUE (or --name=VALUE)
    const char* valueName;  // shown in the usage ("NUMBER"); null for a switch
    const char* help;
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // switches are present with ""
    std::vector<std::string> operands;          // what follows the options

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (args[0] is the command's name) against the command's `known` options; --help is
// always known. `minOperands` / `maxOperands` bound the operands (maxOperands -1: no limit).
// nullopt when the command should end at once with `*exitStatus`: 0 after --help printed the usage
// on standard output, kExitUsage after an unknown option, a missing value or a wrong operand count
// was reported on standard error with the usage.
std::optional<ParsedOptions> ParseOptions(const std::vector<std::string>& args,
                                          const std::vector<CommandOption>& known,
                                          const char* operandsUsage, int minOperands,
                                          int maxOperands, int* exitStatus);

// Prints "usage: msgrelay COMMAND [options] OPERANDS" and one line per option to `out`.
void PrintCommandUsage(FILE* out, const std::string& command,
                       const std::vector<CommandOption>& known, const char* operandsUsage);

}  // namespace msgrelay::cli
